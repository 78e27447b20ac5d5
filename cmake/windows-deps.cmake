# The libraries of the Windows build, made from what Debian ships for Linux,
# without touching /usr/include from the cross compiler (its glibc headers
# would shadow MinGW's):
#
# - CLI11, fmt and nlohmann/json are header-only: their header directories are linked into
#   the build tree and used from there, fmt with FMT_HEADER_ONLY.
# - utf8proc, mbedTLS's crypto library, zlib, libpng and giflib are compiled from Debian's source
#   packages (deb-src, set up by tools/bootstrap.sh), fetched with
#   `apt-get source` into the build tree.
# - GoogleTest is compiled from the sources of Debian's googletest package.
#
# Each defines the same target names as the Linux build: CLI11::CLI11,
# fmt::fmt-header-only, nlohmann_json::nlohmann_json, PkgConfig::UTF8PROC, MbedTLS::mbedcrypto, PNG::PNG,
# GIF::GIF, GTest::gtest, GTest::gtest_main, GTest::gmock.

enable_language(C)

set(QUORVIX_DEPS_DIR ${CMAKE_BINARY_DIR}/_deps)
set(QUORVIX_DEPS_INCLUDE ${QUORVIX_DEPS_DIR}/include)
file(MAKE_DIRECTORY ${QUORVIX_DEPS_INCLUDE})

foreach(header_dir CLI fmt nlohmann)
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
add_library(fmt::fmt-header-only ALIAS quorvix_fmt)

add_library(quorvix_json INTERFACE)
target_include_directories(quorvix_json SYSTEM INTERFACE ${QUORVIX_DEPS_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS quorvix_json)

# Sets the cache variable `var` to the unpacked Debian source package
# `package` (the one of the same version as its -dev package, which the Linux
# build uses), unless it is set already: fetched once with `apt-get source`
# into the build tree. The tree must hold `marker`.
function(quorvix_debian_source package var marker)
  set(${var} "" CACHE PATH
      "Unpacked ${package} source (holding ${marker}); fetched with apt-get source when empty")
  set(source "${${var}}")
  if(NOT source)
    set(fetch_dir ${QUORVIX_DEPS_DIR}/${package}-src)
    file(GLOB found LIST_DIRECTORIES true ${fetch_dir}/${package}-*)
    if(NOT found)
      message(STATUS "Fetching the ${package} source package with apt-get source")
      file(MAKE_DIRECTORY ${fetch_dir})
      execute_process(COMMAND apt-get source -qq ${package}
                      WORKING_DIRECTORY ${fetch_dir}
                      RESULT_VARIABLE status)
      file(GLOB found LIST_DIRECTORIES true ${fetch_dir}/${package}-*)
      if(NOT status EQUAL 0 OR NOT found)
        message(FATAL_ERROR "apt-get source ${package} failed: tools/bootstrap.sh sets up the "
                            "deb-src entry and dpkg-dev it needs")
      endif()
    endif()
    list(FILTER found INCLUDE REGEX "/${package}-[0-9][^/]*$")
    list(GET found 0 source)
  endif()
  if(NOT EXISTS ${source}/${marker})
    message(FATAL_ERROR "no ${marker} in ${source}")
  endif()
  message(STATUS "${package} source: ${source}")
  set(${var} ${source} PARENT_SCOPE)
endfunction()

# utf8proc: the same Unicode tables as the Linux build measures text with.
quorvix_debian_source(utf8proc QUORVIX_UTF8PROC_SOURCE utf8proc.c)
add_library(quorvix_utf8proc STATIC ${QUORVIX_UTF8PROC_SOURCE}/utf8proc.c)
target_include_directories(quorvix_utf8proc SYSTEM PUBLIC ${QUORVIX_UTF8PROC_SOURCE})
target_compile_definitions(quorvix_utf8proc PUBLIC UTF8PROC_STATIC)
# Third-party C: none of the project's warning flags.
set_target_properties(quorvix_utf8proc PROPERTIES COMPILE_OPTIONS "-w")
add_library(PkgConfig::UTF8PROC ALIAS quorvix_utf8proc)

# mbedTLS: only the files behind AES, HMAC-SHA1 and SHA-256, with the
# package's own default configuration (include/mbedtls/config.h). md.c's
# table of digests also takes in MD5, RIPEMD-160 and SHA-512, and aes.c the
# AES-NI code. Apache-2.0: a binary shipped with it needs the licence text.
quorvix_debian_source(mbedtls QUORVIX_MBEDTLS_SOURCE library/aes.c)
set(mbedcrypto_sources aes aesni md md5 platform_util ripemd160 sha1 sha256 sha512)
list(TRANSFORM mbedcrypto_sources PREPEND ${QUORVIX_MBEDTLS_SOURCE}/library/)
list(TRANSFORM mbedcrypto_sources APPEND .c)
add_library(quorvix_mbedcrypto STATIC ${mbedcrypto_sources})
target_include_directories(quorvix_mbedcrypto SYSTEM PUBLIC ${QUORVIX_MBEDTLS_SOURCE}/include)
set_target_properties(quorvix_mbedcrypto PROPERTIES COMPILE_OPTIONS "-w")
add_library(MbedTLS::mbedcrypto ALIAS quorvix_mbedcrypto)

# zlib, libpng and giflib: the icon command's PNG and GIF writers. All three
# under permissive licences (zlib's, the PNG Reference Library License v2,
# MIT), whose notices a shipped binary carries.
quorvix_debian_source(zlib QUORVIX_ZLIB_SOURCE deflate.c)
set(zlib_sources adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr
                 zutil)
list(TRANSFORM zlib_sources PREPEND ${QUORVIX_ZLIB_SOURCE}/)
list(TRANSFORM zlib_sources APPEND .c)
add_library(quorvix_zlib STATIC ${zlib_sources})
target_include_directories(quorvix_zlib SYSTEM PUBLIC ${QUORVIX_ZLIB_SOURCE})
set_target_properties(quorvix_zlib PROPERTIES COMPILE_OPTIONS "-w")

# libpng with the package's own prebuilt configuration header.
quorvix_debian_source(libpng1.6 QUORVIX_LIBPNG_SOURCE png.c)
configure_file(${QUORVIX_LIBPNG_SOURCE}/scripts/pnglibconf.h.prebuilt
               ${QUORVIX_DEPS_DIR}/libpng-config/pnglibconf.h COPYONLY)
set(libpng_sources png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset
                   pngtrans pngwio pngwrite pngwtran pngwutil)
list(TRANSFORM libpng_sources PREPEND ${QUORVIX_LIBPNG_SOURCE}/)
list(TRANSFORM libpng_sources APPEND .c)
add_library(quorvix_libpng STATIC ${libpng_sources})
target_include_directories(quorvix_libpng SYSTEM PUBLIC ${QUORVIX_LIBPNG_SOURCE}
                                                        ${QUORVIX_DEPS_DIR}/libpng-config)
target_link_libraries(quorvix_libpng PUBLIC quorvix_zlib)
set_target_properties(quorvix_libpng PROPERTIES COMPILE_OPTIONS "-w")
add_library(PNG::PNG ALIAS quorvix_libpng)

# giflib: only the encoder and what it needs.
quorvix_debian_source(giflib QUORVIX_GIFLIB_SOURCE egif_lib.c)
set(giflib_sources egif_lib gif_err gif_hash gifalloc openbsd-reallocarray)
list(TRANSFORM giflib_sources PREPEND ${QUORVIX_GIFLIB_SOURCE}/)
list(TRANSFORM giflib_sources APPEND .c)
add_library(quorvix_giflib STATIC ${giflib_sources})
target_include_directories(quorvix_giflib SYSTEM PUBLIC ${QUORVIX_GIFLIB_SOURCE})
set_target_properties(quorvix_giflib PROPERTIES COMPILE_OPTIONS "-w")
add_library(GIF::GIF ALIAS quorvix_giflib)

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
