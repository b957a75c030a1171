# Run by cpack after it has laid out a package's files and before it makes
# the package (CPACK_PRE_BUILD_SCRIPTS), once per generator. The .deb goes
# to Debian and Ubuntu alone: its copyright file refers to the common
# licences those systems keep rather than carrying their texts, and it
# holds lintian's overrides for what a static program is by design.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY_FILE ${CPACK_TAVRELL_PACKAGE_DIR}/copyright.debian ${usr}/share/doc/tavrell-cpanel-plugin/copyright)
file(CHMOD ${usr}/share/doc/tavrell-cpanel-plugin/copyright PERMISSIONS ${readable})
file(MAKE_DIRECTORY ${usr}/share/lintian/overrides)
file(COPY_FILE ${CPACK_TAVRELL_LINTIAN_OVERRIDES} ${usr}/share/lintian/overrides/tavrell-cpanel-plugin)
file(CHMOD ${usr}/share/lintian/overrides/tavrell-cpanel-plugin PERMISSIONS ${readable})
