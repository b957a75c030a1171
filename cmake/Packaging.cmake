# Installation and packages: the program, its manual page, its documentation
# and the notices of the libraries it carries, at the standard places
# (prefix /usr/local by default, /usr in the packages), and `cpack` in the
# build directory making a .deb and an .rpm of the same static program for
# every supported system (scripts/release runs it, and makes the tarball).
#
# Every file the packages hold is the same from any folder at any time for
# one commit: dates come from SOURCE_DATE_EPOCH (CMake's TIMESTAMP reads
# it), nothing compressed keeps a name or a time.
include(GNUInstallDirs)

set(TAVRELL_PACKAGE_CONTACT "Tavrell <support@tavrell.com>")
set(TAVRELL_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${TAVRELL_PACKAGE_DIR})
find_program(TAVRELL_GZIP gzip REQUIRED)

# What is compiled in, by Debian package and version (scripts/build-info).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/build-info)
get_target_property(json_include nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
find_file(TAVRELL_JSON_HEADER nlohmann/json.hpp HINTS ${json_include} REQUIRED)
execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-info ${CMAKE_CXX_COMPILER} ${TAVRELL_CURL_DIR} ${TAVRELL_JSON_HEADER}
          "openssl=${OPENSSL_SSL_LIBRARY}:${OPENSSL_CRYPTO_LIBRARY}" "nghttp2=${TAVRELL_nghttp2_ARCHIVE}"
          "c-ares=${TAVRELL_cares_ARCHIVE}" "zlib=${TAVRELL_z_ARCHIVE}" "mustache=${TAVRELL_MUSTACHE_HEADER}"
  OUTPUT_VARIABLE build_info RESULT_VARIABLE build_info_status)
if(NOT build_info_status EQUAL 0)
  message(FATAL_ERROR "scripts/build-info could not tell what the program is made of")
endif()
set(TAVRELL_SOURCE_COMMIT "" CACHE STRING "The commit built, named in BUILD-INFO (scripts/release sets it)")
set(built "tavrell-cpanel-plugin ${TAVRELL_VERSION}")
if(TAVRELL_SOURCE_COMMIT)
  string(APPEND built ", commit ${TAVRELL_SOURCE_COMMIT}")
endif()
file(WRITE ${TAVRELL_PACKAGE_DIR}/BUILD-INFO "${built}\n\n${build_info}")

# The manual page, compressed as both families of systems keep theirs.
configure_file(${CMAKE_SOURCE_DIR}/docs/tavrell-cpanel-plugin.1.in ${TAVRELL_PACKAGE_DIR}/tavrell-cpanel-plugin.1 @ONLY)
add_custom_command(
  OUTPUT ${TAVRELL_PACKAGE_DIR}/tavrell-cpanel-plugin.1.gz
  # Keep the page itself: compressing it in place would leave the rule's
  # input behind as an empty file, and the next build would compress that.
  COMMAND ${TAVRELL_GZIP} -9nc ${TAVRELL_PACKAGE_DIR}/tavrell-cpanel-plugin.1 > ${TAVRELL_PACKAGE_DIR}/tavrell-cpanel-plugin.1.gz
  DEPENDS ${TAVRELL_PACKAGE_DIR}/tavrell-cpanel-plugin.1
  COMMENT "Compressing the manual page")
add_custom_target(manual_page ALL DEPENDS ${TAVRELL_PACKAGE_DIR}/tavrell-cpanel-plugin.1.gz)

# The copyright file: the program's notice and the notices of every library
# it carries (packaging/copyright.in), then the licence texts they name.
# The texts come from the machine that builds, a Debian system: curl's own
# COPYING, its common licences and GCC's notices. The .deb's copy refers to
# the common licences instead, which every Debian and Ubuntu system keeps in
# /usr/share/common-licenses, as their policy asks (cmake/PackageFiles.cmake).
string(TIMESTAMP TAVRELL_COPYRIGHT_YEAR "%Y" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${TAVRELL_PACKAGE_DIR}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${TAVRELL_PACKAGE_DIR}/copyright.debian @ONLY)
file(READ /usr/share/doc/gcc-12-base/copyright gcc_notices)
string(REGEX MATCH "GCC RUNTIME LIBRARY EXCEPTION.*the license of GCC\\.\n" gcc_runtime_exception "${gcc_notices}")
if(NOT gcc_runtime_exception)
  message(FATAL_ERROR "the GCC Runtime Library Exception is not in /usr/share/doc/gcc-12-base/copyright")
endif()
file(READ ${TAVRELL_CURL_DIR}/COPYING curl_licence)
file(READ /usr/share/doc/libc6/copyright glibc_notices)
foreach(copy copyright copyright.debian)
  file(APPEND ${TAVRELL_PACKAGE_DIR}/${copy} "\n==== curl ====\n\n${curl_licence}")
  # GPL-2 because glibc's notices, quoted below, name it.
  foreach(licence IN ITEMS "Apache License 2.0|Apache-2.0" "GNU General Public License version 2|GPL-2"
                           "GNU General Public License version 3|GPL-3"
                           "GNU Lesser General Public License version 2.1|LGPL-2.1")
    string(REPLACE "|" ";" licence "${licence}")
    list(GET licence 0 title)
    list(GET licence 1 name)
    if(copy STREQUAL "copyright")
      file(READ /usr/share/common-licenses/${name} text)
    else()
      set(text "On Debian and Ubuntu systems, the complete text of the ${title} is in\n/usr/share/common-licenses/${name}.\n")
    endif()
    file(APPEND ${TAVRELL_PACKAGE_DIR}/${copy} "\n==== ${title} ====\n\n${text}")
  endforeach()
  file(APPEND ${TAVRELL_PACKAGE_DIR}/${copy}
    "\n==== GCC Runtime Library Exception ====\n\n${gcc_runtime_exception}"
    "\n==== The GNU C Library's notices, as Debian ships them ====\n\n${glibc_notices}")
endforeach()

# One changelog entry for the version built, in each family's form.
string(TIMESTAMP debian_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP rpm_date "%a %b %d %Y" UTC)
set(change "Release ${TAVRELL_VERSION}: one static program for every supported system;\n  BUILD-INFO lists the libraries it carries.")
file(WRITE ${TAVRELL_PACKAGE_DIR}/changelog
  "tavrell-cpanel-plugin (${TAVRELL_VERSION}) stable; urgency=medium\n\n  * ${change}\n\n -- ${TAVRELL_PACKAGE_CONTACT}  ${debian_date}\n")
file(WRITE ${TAVRELL_PACKAGE_DIR}/rpm-changelog "* ${rpm_date} ${TAVRELL_PACKAGE_CONTACT} - ${TAVRELL_VERSION}-1\n- ${change}\n")
add_custom_command(
  OUTPUT ${TAVRELL_PACKAGE_DIR}/changelog.gz
  COMMAND ${TAVRELL_GZIP} -9nc ${TAVRELL_PACKAGE_DIR}/changelog > ${TAVRELL_PACKAGE_DIR}/changelog.gz
  DEPENDS ${TAVRELL_PACKAGE_DIR}/changelog)
add_custom_target(changelog ALL DEPENDS ${TAVRELL_PACKAGE_DIR}/changelog.gz)

install(TARGETS tavrell-cpanel-plugin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${TAVRELL_PACKAGE_DIR}/tavrell-cpanel-plugin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md ${TAVRELL_PACKAGE_DIR}/copyright ${TAVRELL_PACKAGE_DIR}/changelog.gz
              ${TAVRELL_PACKAGE_DIR}/BUILD-INFO
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ansible DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Where bash-completion loads a command's completion from on its first use.
install(FILES packaging/bash-completion/tavrell-cpanel-plugin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# The WHM page's wrapper, AppConfig file and icon, which the packages'
# scripts place into cPanel's tree and register where cPanel is installed
# (packaging/whm/paths.sh says why there and not in /usr/local/cpanel).
set(TAVRELL_WHM_DIR ${CMAKE_INSTALL_DATADIR}/tavrell-cpanel-plugin/whm)
install(PROGRAMS packaging/whm/index.cgi DESTINATION ${TAVRELL_WHM_DIR})
install(FILES packaging/whm/tavrell.conf packaging/whm/tavrell.png DESTINATION ${TAVRELL_WHM_DIR})
# The maintainer scripts: the page's parts, the same for both families
# (TAVRELL_WHM_PATHS, _ADD, _REMOVE), then each family's own dispatch.
foreach(part paths add remove)
  string(TOUPPER ${part} name)
  file(READ ${CMAKE_SOURCE_DIR}/packaging/whm/${part}.sh text)
  string(CONFIGURE "${text}" TAVRELL_WHM_${name} @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/whm/${part}.sh)
endforeach()
foreach(script deb/postinst deb/prerm rpm/post rpm/preun)
  string(REPLACE "/" "-" source ${script})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/whm/${source}.in ${TAVRELL_PACKAGE_DIR}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

# ---- cpack ------------------------------------------------------------------
set(CPACK_PACKAGE_NAME tavrell-cpanel-plugin)
set(CPACK_PACKAGE_VERSION ${TAVRELL_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrell")
set(CPACK_PACKAGE_CONTACT ${TAVRELL_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Connects a cPanel & WHM server to the Tavrell platform")
# Lines short enough for both families' tools.
set(CPACK_PACKAGE_DESCRIPTION [[
tavrell-cpanel-plugin joins the cPanel & WHM server it runs on to the
Tavrell server-management platform over HTTPS: it creates a WHM API token
with the rights the platform asks for and hands it over, revoking it again
if the hand-over fails.
.
One static program that carries its libraries: it runs unchanged on every
supported system and needs nothing from it but the trusted authorities.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${TAVRELL_VERSION}")
set(CPACK_GENERATOR DEB RPM)

# Debian and Ubuntu. No shared library for dpkg-shlibdeps to look for.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${TAVRELL_PACKAGE_DIR}/deb/postinst;${TAVRELL_PACKAGE_DIR}/deb/prerm")
set(CPACK_TAVRELL_PACKAGE_DIR ${TAVRELL_PACKAGE_DIR})
# The public key that signs the release's repositories, carried by the
# packages where apt and rpm look for it, so that a new key can arrive with
# an update before the old one retires (cmake/PackageFiles.cmake adds it).
# scripts/release names the folder that holds it, as its repository serves
# it: RPM-GPG-KEY-tavrell (armoured) and tavrell-archive-keyring.gpg
# (binary). The key is an input of the build like the source: the same
# folder gives the same packages. A build without it carries no key.
set(TAVRELL_ARCHIVE_KEY_DIR "" CACHE PATH "Folder with the public key of the release's repositories")
set(CPACK_TAVRELL_ARCHIVE_KEY_DIR ${TAVRELL_ARCHIVE_KEY_DIR})
set(CPACK_TAVRELL_LINTIAN_OVERRIDES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageFiles.cmake)

# AlmaLinux, Rocky Linux and CloudLinux 8 and 9: the same, and rpmbuild is
# not asked to look for libraries in a program that has none.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
set(CPACK_RPM_PACKAGE_AUTOPROV OFF)
set(CPACK_RPM_PACKAGE_LICENSE "Proprietary")
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_URL "https://tavrell.com")
set(CPACK_RPM_PACKAGE_REQUIRES "ca-certificates")
string(REPLACE "\n.\n" "\n\n" CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_CHANGELOG_FILE ${TAVRELL_PACKAGE_DIR}/rpm-changelog)
set(CPACK_RPM_POST_INSTALL_SCRIPT_FILE ${TAVRELL_PACKAGE_DIR}/rpm/post)
set(CPACK_RPM_PRE_UNINSTALL_SCRIPT_FILE ${TAVRELL_PACKAGE_DIR}/rpm/preun)
# The man directories belong to the system's filesystem package; the build-id
# links would clash with other packages built the same way. Times and the
# build host come from the commit, not from the machine that builds.
# The program is stripped already: rpmbuild's own stripping would take its
# .comment out, and the .rpm would hold another file than the .deb, the
# tarball and the bare program.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1 /usr/share/bash-completion
    /usr/share/bash-completion/completions /etc/pki /etc/pki/rpm-gpg)
set(CPACK_RPM_SPEC_MORE_DEFINE [[
%define __brp_strip %{nil}
%define __brp_strip_comment_note %{nil}
%define _build_id_links none
%define packager Tavrell <support@tavrell.com>
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1]])

include(CPack)
