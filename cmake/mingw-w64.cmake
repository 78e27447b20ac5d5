# Cross-compiling quorvix.exe for 64-bit Windows with Debian's MinGW-w64 GCC
# (package g++-mingw-w64-x86-64-posix). The result is one self-contained
# executable: libgcc, libstdc++ and winpthread are linked statically.
#
# Tests run the Windows binaries through Wine (package wine64).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVIX_MINGW_TRIPLE x86_64-w64-mingw32)
# The POSIX threading flavour: std::thread and friends work, which the
# win32 flavour of GCC 12 lacks.
set(CMAKE_C_COMPILER ${QUORVIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVIX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows binaries built here run under Wine: CTest and gtest_discover_tests
# go through this. WINEPREFIX and WINEDEBUG come from the test environment.
find_program(QUORVIX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QUORVIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVIX_WINE})
endif()
