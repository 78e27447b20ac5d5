# The Windows side of the targets defined in CMakeLists.txt: system
# libraries, and the tests run through Wine.

# CommandLineToArgvW and BCryptGenRandom.
target_link_libraries(quorvix_core PUBLIC shell32 bcrypt)

if(NOT QUORVIX_WINE)
  message(WARNING "Wine (package wine64) not found: the Windows tests cannot run here")
  return()
endif()

# The first start of Wine in a new prefix takes a while; it is done once,
# before the test binary is built, because listing its tests runs it.
add_custom_command(
  OUTPUT ${QUORVIX_WINEPREFIX}/.quorvix-prefix-ready
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd.exe /c exit
  COMMAND ${CMAKE_COMMAND} -E touch ${QUORVIX_WINEPREFIX}/.quorvix-prefix-ready
  COMMENT "Creating the Wine prefix ${QUORVIX_WINEPREFIX}"
  VERBATIM)
add_custom_target(quorvix_wine_prefix DEPENDS ${QUORVIX_WINEPREFIX}/.quorvix-prefix-ready)
add_dependencies(quorvix_tests quorvix_wine_prefix)
# Some Windows tests start quorvix.exe, which sits beside the test binary.
add_dependencies(quorvix_tests quorvix)

# The command-line tests start quorvix.exe (and quorvix-samples.exe) through
# Wine; tests that need a pseudo-terminal or POSIX file modes skip there.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " runner)
set_property(TEST ${QUORVIX_CLI_TESTS} APPEND PROPERTY ENVIRONMENT "QUORVIX_RUNNER=${runner}")
# Wine reaches the simulated card reader through the one COM5 link of the
# prefix, so the files that use it take turns.
set_property(TEST ${QUORVIX_CLI_READER_TESTS} PROPERTY RESOURCE_LOCK wine-com5)

# The console tests need a console, which Wine gives a program whose
# standard streams are a terminal: they run once more on a pseudo-terminal
# made by script(1), where a missing console fails instead of skipping.
find_program(QUORVIX_SCRIPT script)
if(QUORVIX_SCRIPT)
  add_test(NAME win32.console
    COMMAND ${QUORVIX_SCRIPT} -qec
      "${runner} $<TARGET_FILE:quorvix_tests> --gtest_filter=Win32Screen.*"
      /dev/null)
  set_tests_properties(win32.console PROPERTIES ENVIRONMENT "QUORVIX_REQUIRE_CONSOLE=1")
endif()
