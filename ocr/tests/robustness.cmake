# zr-ocr when the system around it fails. Cases that need mounts skip themselves
# unless the tests run as root.
add_executable(zr_ocr_robust_tests tests/faults_test.cpp)
target_link_libraries(zr_ocr_robust_tests PRIVATE zr_testing GTest::gtest_main)
target_compile_definitions(zr_ocr_robust_tests PRIVATE
  ZR_OCR_BIN="$<TARGET_FILE:zr-ocr>"
  ZR_SMALL_PAGE="${PROJECT_SOURCE_DIR}/fuzz/corpus/fuzz_image/gray.png")
add_dependencies(zr_ocr_robust_tests zr-ocr)
gtest_discover_tests(zr_ocr_robust_tests)

# The ThreadSanitizer stage runs only what has threads: every recognition test,
# in process and through the program, since pages are recognised on several
# workers. The pattern makes a filter that no longer matches anything fail.
if(ZR_SANITIZE MATCHES "thread")
  add_test(NAME tsan.ocr_recognition COMMAND zr_ocr_recognition_tests --gtest_filter=Recognition.*)
  set_tests_properties(tsan.ocr_recognition PROPERTIES LABELS threads
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9]")
endif()
