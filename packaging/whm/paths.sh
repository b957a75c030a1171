# The WHM page's part of the maintainer scripts, the same for the .deb and
# the .rpm: where its files are (this part), placing it (add.sh) and taking
# it away (remove.sh), which cmake/Packaging.cmake puts in front of each
# family's own dispatch. Plain sh, which both families run their scripts
# with.
#
# The packages carry the page's three files in /usr/@TAVRELL_WHM_DIR@/
# and place the wrapper and the icon into cPanel's tree only where cPanel
# is installed. Debian's policy keeps packages' files out of /usr/local
# (lintian: dir-or-file-in-usr-local) and so do Enterprise Linux's rules
# (rpmlint: the same check), while WHM serves its plugins from
# /usr/local/cpanel alone: shipping the files there would also create
# cPanel's folders on a server without cPanel. The scripts write there
# only because /usr/local/cpanel is cPanel's own installation, whose
# plugins must live in it, not the administrator's tree that the rule
# keeps packages out of. The AppConfig file stays
# where the package put it, the file register_appconfig was given, and
# goes with the package, after the page was unregistered.
tavrell_whm=/usr/@TAVRELL_WHM_DIR@
tavrell_cpanel=/usr/local/cpanel
tavrell_cgi=$tavrell_cpanel/whostmgr/docroot/cgi/tavrell
tavrell_icon=$tavrell_cpanel/whostmgr/docroot/addon_plugins/tavrell.png
