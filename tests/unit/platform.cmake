# Unit tests of the native Win32 implementation itself.
add_executable(posix-platform-test ${CMAKE_CURRENT_LIST_DIR}/platform/posix_platform_test.cpp)
target_compile_options(posix-platform-test PRIVATE -Wall -Wextra)
target_link_libraries(posix-platform-test PRIVATE GTest::gtest_main quarlo-posix-platform quarlo-sanitize)
gtest_discover_tests(posix-platform-test)
