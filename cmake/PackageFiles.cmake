# Run by cpack after it has laid out a package's files and before it makes
# the package (CPACK_PRE_BUILD_SCRIPTS), once per generator: the files that
# differ between the two families.
#
# The .deb goes to Debian and Ubuntu alone: its copyright file refers to the
# common licences those systems keep rather than carrying their texts, and
# it holds lintian's overrides for what a static program is by design.
#
# The public key of the release's repositories, when the build was given
# one (TAVRELL_ARCHIVE_KEY_DIR): the keyring apt's Signed-By names in the
# .deb, the armoured key in rpm's key folder in the .rpm. A changed key file
# is kept aside on upgrade (%config(noreplace)): the administrator's.
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})

# add_file SOURCE DESTINATION: DESTINATION under the package's root.
function(add_file source destination)
  get_filename_component(folder ${root}${destination} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${source} ${root}${destination})
  file(CHMOD ${root}${destination} PERMISSIONS ${readable})
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  add_file(${CPACK_TAVRELL_PACKAGE_DIR}/copyright.debian ${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/tavrell-cpanel-plugin/copyright)
  add_file(${CPACK_TAVRELL_LINTIAN_OVERRIDES} ${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides/tavrell-cpanel-plugin)
  if(CPACK_TAVRELL_ARCHIVE_KEY_DIR)
    add_file(${CPACK_TAVRELL_ARCHIVE_KEY_DIR}/tavrell-archive-keyring.gpg /usr/share/keyrings/tavrell-archive-keyring.gpg)
  endif()
elseif(CPACK_GENERATOR STREQUAL "RPM" AND CPACK_TAVRELL_ARCHIVE_KEY_DIR)
  add_file(${CPACK_TAVRELL_ARCHIVE_KEY_DIR}/RPM-GPG-KEY-tavrell /etc/pki/rpm-gpg/RPM-GPG-KEY-tavrell)
  set(CPACK_RPM_USER_FILELIST "%config(noreplace) /etc/pki/rpm-gpg/RPM-GPG-KEY-tavrell")
endif()
