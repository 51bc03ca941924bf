# The real listener against hostile peers and a failing system. Faults that need
# mounts skip themselves unless the tests run as root.
add_executable(listener_robust_tests
  tests/faults_test.cpp
  tests/hostile_test.cpp
  tests/robust_support.cpp)
target_link_libraries(listener_robust_tests PRIVATE zr_listener_harness GTest::gtest_main)
gtest_discover_tests(listener_robust_tests TEST_FILTER "ListenerFaults.*"
  PROPERTIES LABELS listener RESOURCE_LOCK zr_listener_ports)
# Every lookup of a nameless job pauses 0.45 s, so hundreds of connections take
# minutes; a hung lpq costs five lookup time limits.
gtest_discover_tests(listener_robust_tests TEST_FILTER "HostilePeers.*:LpqHang.*"
  PROPERTIES LABELS "listener;slow" RESOURCE_LOCK zr_listener_ports TIMEOUT 900)

# The ThreadSanitizer stage runs what has threads: the log's concurrent writers.
if(ZR_SANITIZE MATCHES "thread")
  gtest_discover_tests(listener_tests TEST_FILTER "*Concurrent*" TEST_PREFIX "tsan."
    PROPERTIES LABELS threads)
endif()
