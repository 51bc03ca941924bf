# The real listener against hostile peers and a failing system. Faults that need
# mounts skip themselves unless the tests run as root.
add_executable(listener_robust_tests
  tests/faults_test.cpp
  tests/hostile_test.cpp
  tests/robust_support.cpp)
target_link_libraries(listener_robust_tests PRIVATE zr_listener_harness GTest::gtest_main)
gtest_discover_tests(listener_robust_tests TEST_FILTER "ListenerFaults.*"
  PROPERTIES RESOURCE_LOCK zr_listener_ports)
# Every lookup of a nameless job pauses 0.45 s, so hundreds of connections take
# minutes; a hung lpq costs five lookup time limits.
gtest_discover_tests(listener_robust_tests TEST_FILTER "HostilePeers.*:LpqHang.*"
  PROPERTIES LABELS slow RESOURCE_LOCK zr_listener_ports TIMEOUT 900)

# The ThreadSanitizer stage runs only what has threads: the log's concurrent
# writers. The pattern makes a filter that no longer matches anything fail.
if(ZR_SANITIZE MATCHES "thread")
  add_test(NAME tsan.listener_log COMMAND listener_tests --gtest_filter=*Concurrent*)
  set_tests_properties(tsan.listener_log PROPERTIES LABELS threads
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9]")
endif()
