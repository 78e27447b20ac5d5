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
get_filename_component(wine_dir ${QUORVIX_WINE} DIRECTORY)
find_program(QUORVIX_WINESERVER NAMES wineserver64 wineserver PATHS ${wine_dir} /usr/lib/wine
             NO_CMAKE_FIND_ROOT_PATH)
add_custom_command(
  OUTPUT ${QUORVIX_WINEPREFIX}/system.reg
  COMMAND env ${QUORVIX_WINE_ENV} ${QUORVIX_WINE} wineboot -i
  COMMAND env ${QUORVIX_WINE_ENV} ${QUORVIX_WINESERVER} -w
  COMMENT "Creating the Wine prefix ${QUORVIX_WINEPREFIX}"
  VERBATIM)
add_custom_target(quorvix_wine_prefix DEPENDS ${QUORVIX_WINEPREFIX}/system.reg)
add_dependencies(quorvix_tests quorvix_wine_prefix)
add_dependencies(quorvix quorvix_wine_prefix)

# The command-line tests start quorvix.exe (and quorvix-samples.exe) through
# Wine; tests that need a pseudo-terminal or POSIX file modes skip there.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " runner)
set_property(TEST cli APPEND PROPERTY ENVIRONMENT "QUORVIX_RUNNER=${runner}")
