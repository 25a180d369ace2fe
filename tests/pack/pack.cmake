# Tests of the packer, included from the native build after pack/.
#   pack-unit: GoogleTest over the packer's own code (SHA-256 known answers,
#              Windows name rules, case fold, the checks of the spec, the main
#              program and a prepared block), built with the sanitizers when on.
#   pack.*:    Python 3 unittest files that run the real quarlo-pack binary,
#              which carries the launcher images of the cross build.
find_package(GTest REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(QUARLO_PACK_UNIT_ZSTD REQUIRED IMPORTED_TARGET libzstd)

set(QUARLO_PACK_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QUARLO_PACK_DIR ${CMAKE_CURRENT_LIST_DIR}/../../pack)
# Every room of the packer but its command and the entry points.
file(GLOB QUARLO_PACK_UNIT_SOURCES CONFIGURE_DEPENDS ${QUARLO_PACK_DIR}/*/*.cpp)
list(REMOVE_ITEM QUARLO_PACK_UNIT_SOURCES ${QUARLO_PACK_DIR}/cli/own_resources.cpp ${QUARLO_PACK_DIR}/platform/entry_posix.cpp
  ${QUARLO_PACK_DIR}/platform/entry_windows.cpp ${QUARLO_PACK_DIR}/platform/windows.cpp)

add_executable(pack-unit
  ${QUARLO_PACK_TESTS_DIR}/sha256_test.cpp
  ${QUARLO_PACK_TESTS_DIR}/build_id_test.cpp
  ${QUARLO_PACK_TESTS_DIR}/names_test.cpp
  ${QUARLO_PACK_TESTS_DIR}/spec_check_test.cpp
  ${QUARLO_PACK_TESTS_DIR}/main_image_test.cpp
  ${QUARLO_PACK_TESTS_DIR}/program_looks_test.cpp
  ${QUARLO_PACK_TESTS_DIR}/prepared_block_test.cpp
  ${QUARLO_PACK_TESTS_DIR}/patterns_test.cpp
  ${QUARLO_PACK_TESTS_DIR}/build_output_test.cpp
  ${QUARLO_PACK_TESTS_DIR}/long_path_test.cpp
  ${QUARLO_PACK_TESTS_DIR}/extract_folder_test.cpp
  ${QUARLO_PACK_TESTS_DIR}/locate_test.cpp
  ${QUARLO_PACK_TESTS_DIR}/../unit/attached_data.cpp
  ${QUARLO_PACK_UNIT_SOURCES}
  ${QUARLO_PACK_EMBEDDED})
target_include_directories(pack-unit PRIVATE ${QUARLO_PACK_DIR})
add_dependencies(pack-unit quarlo-launcher-notices)
target_link_libraries(pack-unit PRIVATE GTest::gtest_main PkgConfig::QUARLO_PACK_UNIT_ZSTD ZLIB::ZLIB)
if(TARGET quarlo-sanitize)
  target_link_libraries(pack-unit PRIVATE quarlo-sanitize)
endif()
add_test(NAME pack-unit COMMAND pack-unit)

foreach(name stream_format bad_input inspect verify_image temporary launcher assets build_id output build_interface)
  add_test(NAME pack.${name}
    COMMAND ${Python3_EXECUTABLE} ${QUARLO_PACK_TESTS_DIR}/test_${name}.py -v)
  set_tests_properties(pack.${name} PROPERTIES
    ENVIRONMENT "QUARLO_PACK=$<TARGET_FILE:quarlo-pack>;PYTHONPATH=${QUARLO_TEST_PYTHONPATH};PYTHONDONTWRITEBYTECODE=1")
endforeach()

# The independent PE reader is Debian's python3-pefile, a module of the
# system's Python.
find_program(QUARLO_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
add_test(NAME pack.pe_file COMMAND ${QUARLO_SYSTEM_PYTHON} ${QUARLO_PACK_TESTS_DIR}/test_pe_file.py -v)
set_tests_properties(pack.pe_file PROPERTIES
  ENVIRONMENT "QUARLO_PACK=$<TARGET_FILE:quarlo-pack>;QUARLO_WIN_BUILD=${QUARLO_WINDOWS_BUILD};PYTHONPATH=${QUARLO_TEST_PYTHONPATH};PYTHONDONTWRITEBYTECODE=1")

add_test(NAME pack.notices COMMAND ${Python3_EXECUTABLE} ${QUARLO_PACK_TESTS_DIR}/test_notices.py -v)
set_tests_properties(pack.notices PROPERTIES
  ENVIRONMENT "QUARLO_PACK=$<TARGET_FILE:quarlo-pack>;QUARLO_HOST_BUILD=${CMAKE_BINARY_DIR};QUARLO_WIN_BUILD=${QUARLO_WINDOWS_BUILD};PYTHONPATH=${QUARLO_TEST_PYTHONPATH};PYTHONDONTWRITEBYTECODE=1")

add_test(NAME pack.portable COMMAND ${Python3_EXECUTABLE} ${QUARLO_PACK_TESTS_DIR}/test_portable.py -v)
set_tests_properties(pack.portable PROPERTIES
  ENVIRONMENT "QUARLO_PACK=$<TARGET_FILE:quarlo-pack>;QUARLO_WIN_BUILD=${QUARLO_WINDOWS_BUILD};QUARLO_AARCH64_BUILD=${QUARLO_AARCH64_BUILD};PYTHONPATH=${QUARLO_TEST_PYTHONPATH};PYTHONDONTWRITEBYTECODE=1")

# Real programs that no one here wrote: Wine's own (Debian's wine64 package)
# and 7-Zip's standalone console program (scripts/fetch-test-programs.sh).
find_path(QUARLO_WINE_PROGRAMS regedit.exe PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
  NO_DEFAULT_PATH)
set(QUARLO_7ZIP_DIR ${CMAKE_SOURCE_DIR}/build/test-programs/node_modules/7zip-bin)
add_test(NAME pack.looks COMMAND ${QUARLO_SYSTEM_PYTHON} ${QUARLO_PACK_TESTS_DIR}/test_looks.py -v)
set_tests_properties(pack.looks PROPERTIES
  ENVIRONMENT "QUARLO_PACK=$<TARGET_FILE:quarlo-pack>;QUARLO_WINE_PROGRAMS=${QUARLO_WINE_PROGRAMS};QUARLO_7ZIP_DIR=${QUARLO_7ZIP_DIR};PYTHONPATH=${QUARLO_TEST_PYTHONPATH};PYTHONDONTWRITEBYTECODE=1")

add_test(NAME pack.install COMMAND ${Python3_EXECUTABLE} ${QUARLO_PACK_TESTS_DIR}/test_install.py -v)
set_tests_properties(pack.install PROPERTIES
  ENVIRONMENT "QUARLO_HOST_BUILD=${CMAKE_BINARY_DIR};QUARLO_WIN_BUILD=${QUARLO_WINDOWS_BUILD};QUARLO_AARCH64_BUILD=${QUARLO_AARCH64_BUILD};PYTHONPATH=${QUARLO_TEST_PYTHONPATH};PYTHONDONTWRITEBYTECODE=1")

# The CMake package in the Linux and the Windows layout; the Debian package,
# made with CPack from this build tree.
add_test(NAME pack.cmake_config COMMAND ${Python3_EXECUTABLE} ${QUARLO_PACK_TESTS_DIR}/test_cmake_config.py -v)
set_tests_properties(pack.cmake_config PROPERTIES
  ENVIRONMENT "QUARLO_HOST_BUILD=${CMAKE_BINARY_DIR};QUARLO_WIN_BUILD=${QUARLO_WINDOWS_BUILD};PYTHONPATH=${QUARLO_TEST_PYTHONPATH};PYTHONDONTWRITEBYTECODE=1")
add_test(NAME pack.deb COMMAND ${QUARLO_SYSTEM_PYTHON} ${QUARLO_PACK_TESTS_DIR}/test_deb.py -v)
set_tests_properties(pack.deb PROPERTIES
  ENVIRONMENT "QUARLO_HOST_BUILD=${CMAKE_BINARY_DIR};QUARLO_WIN_BUILD=${QUARLO_WINDOWS_BUILD};PYTHONPATH=${QUARLO_TEST_PYTHONPATH};PYTHONDONTWRITEBYTECODE=1")
