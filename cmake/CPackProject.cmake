# Read by CPack for each generator: the .deb carries Debian's copyright
# file, changelog and lintian overrides in place of LICENSE; the archives
# carry LICENSE beside the README.
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 nudgit_build_dir)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${nudgit_build_dir};nudgit;program;/" "${nudgit_build_dir};nudgit;debian;/")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${nudgit_build_dir};nudgit;program;/" "${nudgit_build_dir};nudgit;licence;/")
endif()
