# Unit tests of the native Win32 implementation itself.
add_executable(native-platform-test ${CMAKE_CURRENT_LIST_DIR}/native_platform_test.cpp)
target_compile_options(native-platform-test PRIVATE -Wall -Wextra)
target_link_libraries(native-platform-test PRIVATE GTest::gtest_main quarlo-native-platform quarlo-sanitize)
gtest_discover_tests(native-platform-test)
