# Installing quorvix, and the packages made from an install: a Debian package
# (`cpack -G DEB` in a Linux build tree) and, in the Windows build, a zip of
# quorvix.exe with a short README written for Windows users, a sample card to
# try it on, the licence and the third-party notices.

include(GNUInstallDirs)

if(WIN32)
  # The zip holds everything at its top level; texts get Windows line ends so
  # Notepad shows them as they are meant. Its README is the short one for
  # Windows users; the full README stays with the source.
  set(QUORVIX_ZIP_TEXTS "")
  foreach(text packaging/README-windows.txt:README.txt LICENSE:LICENSE.txt
               THIRD-PARTY-NOTICES.txt:THIRD-PARTY-NOTICES.txt)
    string(REPLACE ":" ";" pair ${text})
    list(GET pair 0 from)
    list(GET pair 1 to)
    file(READ ${PROJECT_SOURCE_DIR}/${from} content)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${from})
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${CMAKE_BINARY_DIR}/zip/${to} "${content}")
    list(APPEND QUORVIX_ZIP_TEXTS ${CMAKE_BINARY_DIR}/zip/${to})
  endforeach()
  install(TARGETS quorvix RUNTIME DESTINATION .)
  install(FILES ${QUORVIX_ZIP_TEXTS} DESTINATION .)
  # The sample card the README's examples use, made by quorvix-samples.
  install(FILES "${PROJECT_SOURCE_DIR}/samples/Sample Quest (USA).srm" DESTINATION .)

  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quorvix-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

install(TARGETS quorvix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page, compressed as man(1) and Debian expect it.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/quorvix.1.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/doc/quorvix.1 > ${CMAKE_BINARY_DIR}/quorvix.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/quorvix.1
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(quorvix_man ALL DEPENDS ${CMAKE_BINARY_DIR}/quorvix.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/quorvix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Completions where each shell looks for them.
install(FILES completions/quorvix.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME quorvix)
install(FILES completions/_quorvix DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES completions/quorvix.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# The README and the licence; a Debian package also needs its copyright file
# and a changelog there.
install(FILES README.md LICENSE THIRD-PARTY-NOTICES.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(quorvix_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "quorvix developers <quorvix@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for PlayStation memory-card images")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quorvix lists, converts and edits PlayStation (PS1) memory-card images:\nraw cards of emulators (RetroArch .srm, DuckStation .mcd), DexDrive .gme,\nPSP and PS Vita .VMP and the single-save formats of save sites and the PS3.\nIt moves saves between cards, checks and repairs damaged cards, and copies\ncards in and out of an emulator's directory with backups.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/quorvix")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_tools.cmake)
# The libraries the program opens when a command first needs them
# (src/on_demand.h) are no dependency dpkg-shlibdeps can see: each is named
# here as dpkg-shlibdeps would name it, from the shlibs file of the package
# that holds the file the build found.
if(QUORVIX_ON_DEMAND)
  find_program(QUORVIX_DPKG_QUERY dpkg-query)
  set(QUORVIX_ON_DEMAND_DEPENDS "")
  foreach(file ${QUORVIX_ON_DEMAND_FILES})
    get_filename_component(soname ${file} NAME)
    string(REGEX REPLACE "^(.*)\\.so\\.(.*)$" "\\1 \\2" shlib "${soname}")
    if(QUORVIX_DPKG_QUERY)
      execute_process(COMMAND ${QUORVIX_DPKG_QUERY} -S ${file} OUTPUT_VARIABLE owner
                      RESULT_VARIABLE failed ERROR_QUIET)
    else()
      set(failed 1)
    endif()
    if(NOT failed AND owner MATCHES "^([^:]+)")
      execute_process(COMMAND ${QUORVIX_DPKG_QUERY} --control-show ${CMAKE_MATCH_1} shlibs
                      OUTPUT_VARIABLE shlibs ERROR_QUIET)
      string(REGEX MATCH "(^|\n)${shlib} ([^\n]+)" line "${shlibs}")
      if(line)
        list(APPEND QUORVIX_ON_DEMAND_DEPENDS ${CMAKE_MATCH_2})
        continue()
      endif()
    endif()
    message(WARNING "no Debian package found for ${file}: the package will not depend on it")
  endforeach()
  list(JOIN QUORVIX_ON_DEMAND_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
# The bash completion is loaded by bash-completion.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
