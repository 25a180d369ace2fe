# What a build of another project finds of quarlo-pack once it is installed:
# the CMake package (lib/cmake/Quarlo), on Linux and in the Windows zip; on
# Linux also the manual page made from --help's table, and `make deb`'s
# Debian package. Included from pack/CMakeLists.txt after the packer target.
include(CMakePackageConfigHelpers)
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/base/tool_version.h QUARLO_VERSION_LINE
  REGEX "toolVersion\\[\\] = \"[0-9.]+\"")
string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" QUARLO_VERSION "${QUARLO_VERSION_LINE}")

set(QUARLO_CMAKE_DESTINATION lib/cmake/Quarlo)
if(WIN32)
  set(QUARLO_PACKER_IN_PREFIX quarlo-pack.exe)  # the zip holds one flat folder
else()
  set(QUARLO_PACKER_IN_PREFIX bin/quarlo-pack)
endif()
set(QUARLO_PACKAGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/cmake-package)
configure_file(${CMAKE_SOURCE_DIR}/cmake/QuarloConfig.cmake.in ${QUARLO_PACKAGE_DIR}/QuarloConfig.cmake @ONLY)
# 1.x takes any 1.y: a newer minor version only adds.
write_basic_package_version_file(${QUARLO_PACKAGE_DIR}/QuarloConfigVersion.cmake
  VERSION ${QUARLO_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${QUARLO_PACKAGE_DIR}/QuarloConfig.cmake ${QUARLO_PACKAGE_DIR}/QuarloConfigVersion.cmake
  DESTINATION ${QUARLO_CMAKE_DESTINATION})
if(WIN32)
  return()
endif()

# The manual page, from the table --help reads: printed by a small tool
# built for the build machine, so that a cross build writes it too.
find_program(QUARLO_BUILD_CXX NAMES c++ g++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(QUARLO_MAN_TOOL_SOURCES command_line/man_page_tool.cpp command_line/help.cpp command_line/failure.cpp
  settings/option_table.cpp output/temporary.cpp base/error.cpp base/paths.cpp base/standard.cpp platform/posix.cpp
  platform/ending_posix.cpp
  platform/utf.cpp)
list(TRANSFORM QUARLO_MAN_TOOL_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
set(QUARLO_MAN_TOOL ${CMAKE_CURRENT_BINARY_DIR}/man-page-tool)
set(QUARLO_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/quarlo-pack.1)
add_custom_command(OUTPUT ${QUARLO_MAN_TOOL}
  COMMAND ${QUARLO_BUILD_CXX} -std=c++17 -O1 -pthread -o ${QUARLO_MAN_TOOL} ${QUARLO_MAN_TOOL_SOURCES}
  DEPENDS ${QUARLO_MAN_TOOL_SOURCES} VERBATIM)
add_custom_command(OUTPUT ${QUARLO_MAN_PAGE} ${QUARLO_MAN_PAGE}.gz
  COMMAND sh -c "\"$0\" > \"$1\" && gzip -9n -c \"$1\" > \"$1.gz\"" ${QUARLO_MAN_TOOL} ${QUARLO_MAN_PAGE}
  DEPENDS ${QUARLO_MAN_TOOL}
  COMMENT "Writing the manual page quarlo-pack(1)"
  VERBATIM)
add_custom_target(quarlo-pack-man ALL DEPENDS ${QUARLO_MAN_PAGE})
install(FILES ${QUARLO_MAN_PAGE}.gz DESTINATION share/man/man1)
if(CMAKE_CROSSCOMPILING OR QUARLO_PACK_ONLY)
  return()
endif()

# `make deb`: quarlo-pack_VERSION_amd64.deb from the same install, with the
# changelog and the copyright file that a Debian package carries besides.
set(QUARLO_DEB_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/deb-extra)
set(QUARLO_DEB_DOC ${QUARLO_DEB_EXTRA}/usr/share/doc/quarlo-pack)
file(REMOVE_RECURSE ${QUARLO_DEB_EXTRA})
file(MAKE_DIRECTORY ${QUARLO_DEB_DOC} ${QUARLO_DEB_EXTRA}/usr/share/lintian/overrides)
# The packer is linked statically on purpose (one file that starts on any
# Linux of its processor); Debian's checker would call that an error.
file(WRITE ${QUARLO_DEB_EXTRA}/usr/share/lintian/overrides/quarlo-pack
  "quarlo-pack: statically-linked-binary [usr/bin/quarlo-pack]\n")
# A cross build for Windows finds packages only below its toolchain's root
# (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY): a copy there leads to the package
# of the packer installed for the build machine.
set(QUARLO_DEB_MINGW ${QUARLO_DEB_EXTRA}/usr/x86_64-w64-mingw32/lib/cmake/Quarlo)
file(MAKE_DIRECTORY ${QUARLO_DEB_MINGW})
file(WRITE ${QUARLO_DEB_MINGW}/QuarloConfig.cmake
  "# Quarlo's package as the MinGW-w64 toolchain's root holds it: the one of\n"
  "# the packer installed for the build machine, in /usr/lib/cmake/Quarlo.\n"
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/../../../../lib/cmake/Quarlo/QuarloConfig.cmake\")\n")
file(COPY ${QUARLO_PACKAGE_DIR}/QuarloConfigVersion.cmake DESTINATION ${QUARLO_DEB_MINGW})
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian-changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE QUARLO_LICENSE_TEXT)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian-copyright.in ${QUARLO_DEB_DOC}/copyright @ONLY)
add_custom_command(OUTPUT ${QUARLO_DEB_DOC}/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${QUARLO_DEB_DOC}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog)
add_custom_target(quarlo-pack-changelog ALL DEPENDS ${QUARLO_DEB_DOC}/changelog.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarlo-pack)
set(CPACK_PACKAGE_VERSION ${QUARLO_VERSION})
set(CPACK_PACKAGE_CONTACT "Quarlo developers <quarlo@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "packs a Windows application folder into one launcher")
# CPack takes the synopsis from the summary and indents each line of this
# body by one space; an empty line becomes the paragraph mark " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "quarlo-pack compresses an application folder into one zstd frame and writes
it, with an icon, a version resource and a manifest, into a prebuilt 64-bit
Windows launcher that it carries inside itself. At its start the launcher
unpacks the files into a per-user cache folder and runs the main program.

The package holds the packer, its manual page and a CMake package with
quarlo_add_launcher().")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALLED_DIRECTORIES "${QUARLO_DEB_EXTRA};.")
include(CPack)
