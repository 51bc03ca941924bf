# The real listener against hostile peers and a failing system. Faults that need
# mounts skip themselves unless the tests run as root.
add_executable(listener_robust_tests tests/hostile_test.cpp tests/robust_support.cpp)
target_link_libraries(listener_robust_tests PRIVATE zr_listener_harness GTest::gtest_main)
# Every lookup of a nameless job pauses 0.45 s, so hundreds of connections take minutes.
gtest_discover_tests(listener_robust_tests TEST_FILTER "HostilePeers.*"
  PROPERTIES LABELS "listener;slow" RESOURCE_LOCK zr_listener_ports TIMEOUT 900)
