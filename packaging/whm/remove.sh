# Takes the page away: its files first, or WHM keeps listing it, then its
# registration. A failure here must not keep the package from going.
tavrell_whm_remove() {
  rm -f "$tavrell_cgi/index.cgi" "$tavrell_icon"
  rmdir "$tavrell_cgi" 2>/dev/null || true
  [ -x "$tavrell_cpanel/bin/unregister_appconfig" ] || return 0
  "$tavrell_cpanel/bin/unregister_appconfig" "$tavrell_whm/tavrell.conf" ||
    echo "tavrell-cpanel-plugin: WHM did not unregister its page; retry: $tavrell_cpanel/bin/unregister_appconfig $tavrell_whm/tavrell.conf" >&2
}
