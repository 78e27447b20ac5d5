# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE). For
# the Debian package CPack finds the program's files with `file` and works
# out their dependencies with dpkg-shlibdeps; without dpkg-shlibdeps it would
# make a package with no Depends line at all, which installs without the
# libraries the program needs. Refuse instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(QUORVIX_FILE_TOOL file)
  find_program(QUORVIX_SHLIBDEPS_TOOL dpkg-shlibdeps)
  if(NOT QUORVIX_FILE_TOOL OR NOT QUORVIX_SHLIBDEPS_TOOL)
    message(FATAL_ERROR
      "the Debian package needs `file` and `dpkg-shlibdeps` (Debian packages file and "
      "dpkg-dev) to work out its dependencies; tools/bootstrap.sh --package installs them")
  endif()
endif()
