#!/usr/bin/env bash
# Checks that the packages' scripts place and register the WHM page where
# cPanel is installed, keep it through an upgrade and take it away on
# removal, in WHM's order; and that without cPanel they do nothing at all.
# Real dpkg and rpm install, upgrade and remove the packages, in a mount
# namespace where this machine's /etc, /usr and /var are overlays of the
# test's own: nothing reaches the machine's files or its package state.
# cPanel is two stand-ins, register_appconfig and unregister_appconfig in
# /usr/local/cpanel/bin, that log their arguments and what exists of the
# page when they run.
#
# Usage: whm_page_test.sh BUILD_DIR VERSION CPACK
# Exits 77 (skipped) when dpkg, rpm or rpmbuild is missing or no mount
# namespace can be made (it needs root).
set -euo pipefail

for tool in dpkg rpm rpmbuild; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
if [ "${TAVRELL_WHM_ISOLATED:-}" != 1 ]; then
  if ! unshare --mount --fork true 2>/dev/null; then
    echo "SKIP: cannot make a mount namespace (needs root)"
    exit 77
  fi
  exec env TAVRELL_WHM_ISOLATED=1 unshare --mount --fork bash "$0" "$@"
fi

build=$(cd "$1" && pwd) version=$2 cpack=$3
name=tavrell-cpanel-plugin
next=$version.1

# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Both versions of both packages: the upgrade goes from the first to the
# second.
for v in "$version" "$next"; do
  if ! (cd "$tmp" && timeout 120 "$cpack" --config "$build/CPackConfig.cmake" -G "DEB;RPM" -B "$tmp/pkg-$v" \
    -D CPACK_PACKAGE_VERSION="$v" -D CPACK_PACKAGE_FILE_NAME="$name-$v") >"$tmp/cpack-$v.log" 2>&1; then
    cat "$tmp/cpack-$v.log"
    echo "FAIL: cpack $v"
    exit 1
  fi
done

for dir in etc usr var; do
  mkdir -p "$tmp/root/$dir" "$tmp/root/$dir.work"
  mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$tmp/root/$dir,workdir=$tmp/root/$dir.work" "/$dir"
done
rpmdb=$tmp/rpmdb
rpm --dbpath "$rpmdb" --initdb

whm=/usr/share/$name/whm
cpanel=/usr/local/cpanel
cgi=$cpanel/whostmgr/docroot/cgi/tavrell
icon=$cpanel/whostmgr/docroot/addon_plugins/tavrell.png
calls=$tmp/calls.log

# cPanel as far as the page needs it: its folders and the two programs,
# which end with the status given (0: they did their work).
with_cpanel() {
  local status=${1:-0} tool
  rm -rf "$cpanel"
  mkdir -p "$cpanel/bin" "$cpanel/whostmgr/docroot/cgi" "$cpanel/whostmgr/docroot/addon_plugins"
  for tool in register_appconfig unregister_appconfig; do
    cat >"$cpanel/bin/$tool" <<STUB
#!/bin/sh
state() { if [ -e "\$1" ]; then echo there; else echo gone; fi; }
echo "$tool \$* (cgi \$(state $cgi/index.cgi), icon \$(state $icon), conf \$(state $whm/tavrell.conf))" >>$calls
exit $status
STUB
    chmod 0755 "$cpanel/bin/$tool"
  done
}
refusing_cpanel() { with_cpanel 1; }
without_cpanel() { rm -rf "$cpanel"; }

# The package manager's three steps, for each family, each with a deadline.
deb_install() { timeout 120 dpkg -i "$tmp/pkg-$1/${name}_$1_amd64.deb"; }
deb_upgrade() { deb_install "$@"; }
deb_remove() { timeout 120 dpkg -r "$name"; }
rpm_() { timeout 120 rpm --force-debian --nodeps --dbpath "$rpmdb" "$@"; }
rpm_install() { rpm_ -i "$tmp/pkg-$1/$name-$1-1.x86_64.rpm"; }
rpm_upgrade() { rpm_ -U "$tmp/pkg-$1/$name-$1-1.x86_64.rpm"; }
rpm_remove() { rpm_ -e "$name"; }

# What must hold after a step: the page "placed" (and the AppConfig file
# the package's), "gone" (the package too), or "never" (no cPanel folder).
placed() {
  local what=$1
  check "$what: the wrapper is the package's" cmp -s "$whm/index.cgi" "$cgi/index.cgi"
  check "$what: the wrapper is root's, 0755" test "$(stat -c '%U:%G %a' "$cgi/index.cgi")" = "root:root 755"
  check "$what: the wrapper's folder is root's, 0755" test "$(stat -c '%U:%G %a' "$cgi")" = "root:root 755"
  check "$what: the icon is the package's" cmp -s "$whm/tavrell.png" "$icon"
}
gone() {
  local what=$1
  check "$what: no wrapper, no folder of the page" test ! -e "$cgi"
  check "$what: no icon" test ! -e "$icon"
  check "$what: the AppConfig file went with the package" test ! -e "$whm"
}
never() {
  check "$1: nothing of cPanel made" test ! -e "$cpanel"
}

register="register_appconfig $whm/tavrell.conf (cgi there, icon there, conf there)"
unregister="unregister_appconfig $whm/tavrell.conf (cgi gone, icon gone, conf there)"
# step | cPanel | action and version | calls it adds to the log | what holds
# after it | what the step says, if anything
steps=(
  "install|with_cpanel|install $version|$register|placed|"
  "upgrade|-|upgrade $next|$register|placed|"
  "remove|-|remove|$unregister|gone|"
  "install without cPanel|without_cpanel|install $version||never|"
  "remove without cPanel|-|remove||never|"
  "install, WHM refuses|refusing_cpanel|install $version|$register|placed|WHM did not register its page; retry: $cpanel/bin/register_appconfig $whm/tavrell.conf"
  "remove, WHM refuses|-|remove|$unregister|gone|WHM did not unregister its page; retry: $cpanel/bin/unregister_appconfig $whm/tavrell.conf"
)
for family in deb rpm; do
  : >"$calls"
  : >"$tmp/calls.expected"
  for row in "${steps[@]}"; do
    IFS='|' read -r step setup action added after said <<<"$row"
    what="$family: $step"
    [ "$setup" = - ] || "$setup"
    read -r verb v <<<"$action"
    status=0
    "${family}_$verb" ${v:+"$v"} >"$tmp/step.out" 2>&1 || status=$?
    check "$what: succeeds (exit status $status)" test "$status" -eq 0
    [ "$status" -eq 0 ] || sed 's/^/    /' "$tmp/step.out"
    [ -z "$added" ] || printf '%s\n' "$added" >>"$tmp/calls.expected"
    if cmp -s "$tmp/calls.expected" "$calls"; then
      pass "$what: WHM's programs called as expected"
    else
      fail "$what: WHM's programs called as expected"
      diff -u "$tmp/calls.expected" "$calls" | sed 's/^/    /' || true
    fi
    "$after" "$what"
    [ -z "$said" ] || check "$what: says so, and how to retry" grep -qF -- "$said" "$tmp/step.out"
  done
done

summary
