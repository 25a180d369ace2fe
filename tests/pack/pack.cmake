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
list(REMOVE_ITEM QUARLO_PACK_UNIT_SOURCES ${QUARLO_PACK_DIR}/settings/own_resources.cpp ${QUARLO_PACK_DIR}/platform/entry_posix.cpp
  ${QUARLO_PACK_DIR}/platform/entry_windows.cpp ${QUARLO_PACK_DIR}/platform/windows.cpp
  ${QUARLO_PACK_DIR}/platform/ending_windows.cpp
  ${QUARLO_PACK_DIR}/command_line/man_page_tool.cpp ${QUARLO_PACK_DIR}/command_line/options_doc_tool.cpp)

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

# One Python test of the packer: its name (tests/pack/test_NAME.py), the
# interpreter, and the variables it needs besides the shared helpers' path.
function(quarlo_pack_test name python)
  add_test(NAME pack.${name} COMMAND ${python} ${QUARLO_PACK_TESTS_DIR}/test_${name}.py -v)
  set_tests_properties(pack.${name} PROPERTIES
    ENVIRONMENT "${ARGN};PYTHONPATH=${QUARLO_TEST_PYTHONPATH};PYTHONDONTWRITEBYTECODE=1")
endfunction()

set(QUARLO_PACKER_VARIABLE "QUARLO_PACK=$<TARGET_FILE:quarlo-pack>")
set(QUARLO_TREE_VARIABLES "QUARLO_HOST_BUILD=${CMAKE_BINARY_DIR};QUARLO_WIN_BUILD=${QUARLO_WINDOWS_BUILD}")
foreach(name stream_format bad_input inspect verify_image temporary launcher assets build_id output build_interface
    depfile)
  quarlo_pack_test(${name} ${Python3_EXECUTABLE} ${QUARLO_PACKER_VARIABLE})
endforeach()

# The independent PE reader is Debian's python3-pefile, a module of the
# system's Python.
find_program(QUARLO_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
quarlo_pack_test(pe_file ${QUARLO_SYSTEM_PYTHON} ${QUARLO_PACKER_VARIABLE} "QUARLO_WIN_BUILD=${QUARLO_WINDOWS_BUILD}")
quarlo_pack_test(notices ${Python3_EXECUTABLE} ${QUARLO_PACKER_VARIABLE} ${QUARLO_TREE_VARIABLES})
quarlo_pack_test(portable ${Python3_EXECUTABLE} ${QUARLO_PACKER_VARIABLE} "QUARLO_WIN_BUILD=${QUARLO_WINDOWS_BUILD}"
  "QUARLO_AARCH64_BUILD=${QUARLO_AARCH64_BUILD}")

# Real programs that no one here wrote: Wine's own (Debian's wine64 package)
# and 7-Zip's standalone console program (scripts/fetch-test-programs.sh).
find_path(QUARLO_WINE_PROGRAMS regedit.exe PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
  NO_DEFAULT_PATH)
set(QUARLO_7ZIP_DIR ${CMAKE_SOURCE_DIR}/build/test-programs/node_modules/7zip-bin)
quarlo_pack_test(looks ${QUARLO_SYSTEM_PYTHON} ${QUARLO_PACKER_VARIABLE} "QUARLO_WINE_PROGRAMS=${QUARLO_WINE_PROGRAMS}"
  "QUARLO_7ZIP_DIR=${QUARLO_7ZIP_DIR}")

# The README and docs/ against the packer, the option page against the table.
quarlo_pack_test(docs ${Python3_EXECUTABLE} ${QUARLO_PACKER_VARIABLE} "QUARLO_WIN_BUILD=${QUARLO_WINDOWS_BUILD}"
  "QUARLO_OPTIONS_DOC_TOOL=$<TARGET_FILE:quarlo-options-doc>")

quarlo_pack_test(install ${Python3_EXECUTABLE} ${QUARLO_TREE_VARIABLES} "QUARLO_AARCH64_BUILD=${QUARLO_AARCH64_BUILD}")

# The CMake package in the Linux and the Windows layout; the Debian package,
# made with CPack from this build tree.
quarlo_pack_test(cmake_config ${Python3_EXECUTABLE} ${QUARLO_TREE_VARIABLES})
quarlo_pack_test(deb ${QUARLO_SYSTEM_PYTHON} ${QUARLO_TREE_VARIABLES})
