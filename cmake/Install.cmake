# Where `cmake --install` puts the tool, its manual page, its README and its
# licence, and the packages CPack makes of them: a .deb and a .tar.gz on
# Linux, a .zip on Windows. tools/release makes all three.
set(NUDGIT_PACKAGING_DIR ${PROJECT_BINARY_DIR}/packaging)

if(WIN32)
  # A Windows user unpacks the .zip anywhere: the program and its texts side
  # by side, with CR LF line ends so that every Notepad shows their lines.
  # The README is one of its own, in plain text, Windows steps first.
  set(NUDGIT_WINDOWS_TEXTS ${NUDGIT_PACKAGING_DIR}/README.txt ${NUDGIT_PACKAGING_DIR}/LICENSE.txt)
  add_custom_command(
    OUTPUT ${NUDGIT_WINDOWS_TEXTS}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/doc/windows-readme.txt
      -DOUT=${NUDGIT_PACKAGING_DIR}/README.txt -P ${PROJECT_SOURCE_DIR}/cmake/WindowsText.cmake
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/LICENSE
      -DOUT=${NUDGIT_PACKAGING_DIR}/LICENSE.txt -P ${PROJECT_SOURCE_DIR}/cmake/WindowsText.cmake
    DEPENDS doc/windows-readme.txt LICENSE cmake/WindowsText.cmake
    VERBATIM)
  # The manual page as plain text, for a system without man. It is rendered
  # by groff on the machine that builds; without groff the .zip goes without.
  find_program(NUDGIT_GROFF groff)
  if(NUDGIT_GROFF)
    list(APPEND NUDGIT_WINDOWS_TEXTS ${NUDGIT_PACKAGING_DIR}/nudgit-manual.txt)
    add_custom_command(
      OUTPUT ${NUDGIT_PACKAGING_DIR}/nudgit-manual.txt
      COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/doc/nudgit.1
        -DOUT=${NUDGIT_PACKAGING_DIR}/nudgit-manual.txt -DGROFF=${NUDGIT_GROFF}
        -P ${PROJECT_SOURCE_DIR}/cmake/WindowsText.cmake
      DEPENDS doc/nudgit.1 cmake/WindowsText.cmake
      VERBATIM)
  else()
    message(WARNING "groff not found: the .zip will hold no manual page")
  endif()
  add_custom_target(nudgit_texts ALL DEPENDS ${NUDGIT_WINDOWS_TEXTS})

  install(TARGETS nudgit RUNTIME DESTINATION . COMPONENT program)
  install(FILES ${NUDGIT_WINDOWS_TEXTS} DESTINATION . COMPONENT program)
else()
  include(GNUInstallDirs)
  # Debian wants manual pages compressed at the highest level, and without
  # a time stamp, so that a rebuild gives the same bytes.
  find_program(NUDGIT_GZIP gzip REQUIRED)
  add_custom_command(
    OUTPUT ${NUDGIT_PACKAGING_DIR}/nudgit.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/nudgit.1 ${NUDGIT_PACKAGING_DIR}/nudgit.1
    COMMAND ${NUDGIT_GZIP} -9nf ${NUDGIT_PACKAGING_DIR}/nudgit.1
    DEPENDS doc/nudgit.1
    VERBATIM)
  add_custom_command(
    OUTPUT ${NUDGIT_PACKAGING_DIR}/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
      ${NUDGIT_PACKAGING_DIR}/changelog.Debian
    COMMAND ${NUDGIT_GZIP} -9nf ${NUDGIT_PACKAGING_DIR}/changelog.Debian
    DEPENDS cmake/debian/changelog
    VERBATIM)
  add_custom_target(nudgit_texts ALL
    DEPENDS ${NUDGIT_PACKAGING_DIR}/nudgit.1.gz ${NUDGIT_PACKAGING_DIR}/changelog.Debian.gz)

  # Debian's copyright file: a header of its machine-readable format, then
  # the licence text from LICENSE, each line indented and empty ones as ".".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE nudgit_licence)
  string(REGEX REPLACE "^.*\nCopyright [^\n]*\n+" "" nudgit_licence "${nudgit_licence}")
  string(REGEX REPLACE "\n+$" "" nudgit_licence "${nudgit_licence}")
  string(REPLACE "\n\n" "\n.\n" nudgit_licence "${nudgit_licence}")
  string(REPLACE "\n" "\n " nudgit_licence "${nudgit_licence}")
  string(CONCAT nudgit_copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: Nudgit\n"
    "Upstream-Contact: the Nudgit authors <nudgit@example.org>\n"
    "\n"
    "Files: *\n"
    "Copyright: 2026 the Nudgit authors\n"
    "License: Expat\n"
    " ${nudgit_licence}\n")
  file(CONFIGURE OUTPUT ${NUDGIT_PACKAGING_DIR}/copyright CONTENT "${nudgit_copyright}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

  install(TARGETS nudgit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${NUDGIT_PACKAGING_DIR}/nudgit.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT program)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
  # The pages the README links to, beside it as in the source, so that its
  # links lead somewhere once it is installed (tools/check-packages follows
  # them).
  file(GLOB NUDGIT_DOC_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.md)
  install(FILES ${NUDGIT_DOC_PAGES} doc/item-box.svg
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc COMPONENT program)
  install(FILES doc/trenchbroom/CompilationProfiles.cfg
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc/trenchbroom COMPONENT program)
  # The .deb carries the licence as Debian's copyright file instead.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
  install(FILES ${NUDGIT_PACKAGING_DIR}/copyright ${NUDGIT_PACKAGING_DIR}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME nudgit COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME nudgit)
set(CPACK_PACKAGE_VENDOR "the Nudgit authors")
set(CPACK_PACKAGE_CONTACT "the Nudgit authors <nudgit@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "move Quake item entities of a .map source to where the game puts them")
# Lines of at most 80 characters, as Debian's package tools show them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Nudgit moves the origin of the Quake item entities item_cells,"
  "item_rockets, item_shells, item_spikes and item_health in a .map level"
  "source by -16 on x and y (-8 for item_rockets), so that items placed in a"
  "level editor that draws them centred on their origin sit where the game"
  "puts them. It fixes a map in place, once, behind a marker line, and"
  "leaves the map as it was when anything goes wrong."
  ""
  "Maps made with editors whose item definitions already start the box at"
  "the origin must not be fixed.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
# What goes into each package is chosen by generator there.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR TGZ)
  find_program(NUDGIT_DPKG dpkg)
  if(NUDGIT_DPKG)
    list(APPEND CPACK_GENERATOR DEB)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The Debian revision of the packaging: its changelog is
  # cmake/debian/changelog, whose newest entry must carry this version.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  # A command-line tool run on files: Debian's section games is for games,
  # with their programs in /usr/games.
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The libraries the program needs, as dpkg-shlibdeps finds them: none for
  # a release, which is linked statically (CMakeLists.txt).
  find_program(NUDGIT_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NUDGIT_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  elseif(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()
include(CPack)
