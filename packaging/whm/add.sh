# Places the page and registers it with WHM, once more on an upgrade: WHM
# keeps its own copy of the AppConfig file, which must follow a changed one.
# A failed registration leaves the program installed and says how to retry.
tavrell_whm_add() {
  [ -x "$tavrell_cpanel/bin/register_appconfig" ] || return 0
  install -d -m 0755 -o root -g root "$tavrell_cgi"
  install -m 0755 -o root -g root "$tavrell_whm/index.cgi" "$tavrell_cgi/index.cgi"
  # -D: cPanel's own folder of icons is made only where it is missing.
  install -D -m 0644 -o root -g root "$tavrell_whm/tavrell.png" "$tavrell_icon"
  "$tavrell_cpanel/bin/register_appconfig" "$tavrell_whm/tavrell.conf" ||
    echo "tavrell-cpanel-plugin: WHM did not register its page; retry: $tavrell_cpanel/bin/register_appconfig $tavrell_whm/tavrell.conf" >&2
}
