# The libraries of the Windows build, made from what Debian ships for Linux,
# without touching /usr/include from the cross compiler (its glibc headers
# would shadow MinGW's):
#
# - CLI11 and fmt are header-only: their header directories are linked into
#   the build tree and used from there, fmt with FMT_HEADER_ONLY.
# - utf8proc is compiled from Debian's source package (deb-src, set up by
#   tools/bootstrap.sh), fetched with `apt-get source` into the build tree.
# - GoogleTest is compiled from the sources of Debian's googletest package.
#
# Each defines the same target names as the Linux packages' CMake files:
# CLI11::CLI11, fmt::fmt, PkgConfig::UTF8PROC, GTest::gtest, GTest::gtest_main,
# GTest::gmock.

enable_language(C)

set(QUORVIX_DEPS_DIR ${CMAKE_BINARY_DIR}/_deps)
set(QUORVIX_DEPS_INCLUDE ${QUORVIX_DEPS_DIR}/include)
file(MAKE_DIRECTORY ${QUORVIX_DEPS_INCLUDE})

foreach(header_dir CLI fmt)
  if(NOT EXISTS /usr/include/${header_dir})
    message(FATAL_ERROR "/usr/include/${header_dir} is missing: run tools/bootstrap.sh")
  endif()
  file(CREATE_LINK /usr/include/${header_dir} ${QUORVIX_DEPS_INCLUDE}/${header_dir} SYMBOLIC)
endforeach()

add_library(quorvix_cli11 INTERFACE)
target_include_directories(quorvix_cli11 SYSTEM INTERFACE ${QUORVIX_DEPS_INCLUDE})
add_library(CLI11::CLI11 ALIAS quorvix_cli11)

add_library(quorvix_fmt INTERFACE)
target_include_directories(quorvix_fmt SYSTEM INTERFACE ${QUORVIX_DEPS_INCLUDE})
target_compile_definitions(quorvix_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS quorvix_fmt)

# utf8proc: the Debian source package of the same version as libutf8proc-dev,
# so that both builds measure text with the same Unicode tables.
set(QUORVIX_UTF8PROC_SOURCE "" CACHE PATH
    "Unpacked utf8proc source (holding utf8proc.c); fetched with apt-get source when empty")
if(NOT QUORVIX_UTF8PROC_SOURCE)
  file(GLOB utf8proc_found LIST_DIRECTORIES true ${QUORVIX_DEPS_DIR}/utf8proc-src/utf8proc-*)
  if(NOT utf8proc_found)
    message(STATUS "Fetching the utf8proc source package with apt-get source")
    file(MAKE_DIRECTORY ${QUORVIX_DEPS_DIR}/utf8proc-src)
    execute_process(COMMAND apt-get source -qq utf8proc
                    WORKING_DIRECTORY ${QUORVIX_DEPS_DIR}/utf8proc-src
                    RESULT_VARIABLE utf8proc_status)
    file(GLOB utf8proc_found LIST_DIRECTORIES true ${QUORVIX_DEPS_DIR}/utf8proc-src/utf8proc-*)
    if(NOT utf8proc_status EQUAL 0 OR NOT utf8proc_found)
      message(FATAL_ERROR "apt-get source utf8proc failed: tools/bootstrap.sh sets up the deb-src "
                          "entry and dpkg-dev it needs")
    endif()
  endif()
  list(FILTER utf8proc_found INCLUDE REGEX "/utf8proc-[0-9][^/]*$")
  list(GET utf8proc_found 0 QUORVIX_UTF8PROC_SOURCE)
endif()
if(NOT EXISTS ${QUORVIX_UTF8PROC_SOURCE}/utf8proc.c)
  message(FATAL_ERROR "no utf8proc.c in ${QUORVIX_UTF8PROC_SOURCE}")
endif()
message(STATUS "utf8proc source: ${QUORVIX_UTF8PROC_SOURCE}")
add_library(quorvix_utf8proc STATIC ${QUORVIX_UTF8PROC_SOURCE}/utf8proc.c)
target_include_directories(quorvix_utf8proc SYSTEM PUBLIC ${QUORVIX_UTF8PROC_SOURCE})
target_compile_definitions(quorvix_utf8proc PUBLIC UTF8PROC_STATIC)
# Third-party C: none of the project's warning flags.
set_target_properties(quorvix_utf8proc PROPERTIES COMPILE_OPTIONS "-w")
add_library(PkgConfig::UTF8PROC ALIAS quorvix_utf8proc)

# GoogleTest from /usr/src/googletest (Debian package googletest).
set(QUORVIX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${QUORVIX_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "${QUORVIX_GOOGLETEST_SOURCE} is missing: run tools/bootstrap.sh")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# The project's compile options are added after this point, so the
# GoogleTest sources build with their own.
add_subdirectory(${QUORVIX_GOOGLETEST_SOURCE} ${QUORVIX_DEPS_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(gtest_target gtest gtest_main gmock)
  if(NOT TARGET GTest::${gtest_target})
    add_library(GTest::${gtest_target} ALIAS ${gtest_target})
  endif()
endforeach()

# Windows binaries run under Wine through cmake/wine-run.sh, in a Wine prefix
# of their own inside the build tree (made by the target quorvix_wine_prefix).
if(QUORVIX_WINE)
  set(QUORVIX_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(QUORVIX_WINE_ENV WINEPREFIX=${QUORVIX_WINEPREFIX} QUORVIX_WINE=${QUORVIX_WINE})
  set(CMAKE_CROSSCOMPILING_EMULATOR env ${QUORVIX_WINE_ENV} sh ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh)
endif()
