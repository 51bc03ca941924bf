# The real listener against hostile peers and a failing system. Faults that need
# mounts skip themselves unless the tests run as root.
add_executable(listener_robust_tests
  tests/hostile_test.cpp
  tests/harness.cpp
  tests/robust_support.cpp)
target_link_libraries(listener_robust_tests PRIVATE zr_common zr_testing GTest::gtest_main)
target_compile_definitions(listener_robust_tests PRIVATE
  ZR_LISTENER_BIN="$<TARGET_FILE:zr-print-listener>")
add_dependencies(listener_robust_tests zr-print-listener)
# Every lookup of a nameless job pauses 0.45 s, so hundreds of connections take minutes.
gtest_discover_tests(listener_robust_tests TEST_FILTER "HostilePeers.*"
  PROPERTIES LABELS "listener;slow" TIMEOUT 900)
