#!/usr/bin/env bash
# Checks a release's signed repositories (DIST/repo) as servers use them,
# served over HTTP on 127.0.0.1:
#   - apt, with private state and the release's tavrell.sources (Signed-By
#     the release's keyring), updates and downloads the package, and
#     refuses a changed InRelease, a changed Packages, a changed .deb and a
#     repository signed with another key;
#   - dnf, in a scratch install root with the release's tavrell.repo
#     (gpgcheck=1, repo_gpgcheck=1), installs the package, and refuses a
#     changed repomd.xml, a changed .rpm and an unsigned one; rpm -K finds
#     the package's signature good;
#   - gpgv verifies SHA256SUMS.asc, and refuses a changed SHA256SUMS;
#   - an upgrade: a higher version added to the repository (packaged by
#     cpack from BUILD_DIR) is what apt and dnf offer next.
# The cases that need a repository signed anew use a key of this test's
# own. Nothing of this machine's apt, rpm or GnuPG configuration changes:
# the test checks that too.
#
# Usage: repository_test.sh DIST BUILD_DIR
set -euo pipefail

dist=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=checks.sh
. "$here/checks.sh"
# shellcheck source=http_server.bash
. "$here/http_server.bash"
# shellcheck source=../../scripts/lib/repository.bash
. "$here/../../scripts/lib/repository.bash"

tmp=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  signing_done
  rm -rf "$tmp"
}
trap cleanup EXIT

# What must not change: this machine's package managers' configuration
# and state.
machine_state() {
  { find /etc/apt /var/lib/apt/lists /etc/yum.repos.d /etc/dnf /var/lib/rpm /var/lib/dpkg/status /root/.gnupg \
    -type f -exec sha256sum {} + 2>/dev/null || true; } | sort
}
machine_state >"$tmp/machine.before"

# --- the server: one folder per case under www/ ------------------------------
mkdir "$tmp/www"
start_http_server "$tmp/www"
server=$http_server port=$http_port
url() { echo "http://127.0.0.1:$port/$1"; }

# The release as published, and what it trusts.
version=$(dpkg-deb -f "$dist"/repo/deb/pool/main/*.deb Version)
cp "$dist/repo/tavrell-archive-keyring.gpg" "$tmp/release-keyring.gpg"
cp "$dist/repo/RPM-GPG-KEY-tavrell" "$tmp/release-key.asc"
# serve NAME: a copy of the release's repository, at $(url NAME).
serve() { cp -a "$dist/repo" "$tmp/www/$1"; }

# A key of this test's own, for the repositories it signs anew.
signing_key "$tmp/test-key"
test_keyring=$public_keys/tavrell-archive-keyring.gpg test_key=$public_keys/RPM-GPG-KEY-tavrell

# judge WHAT LOG FIRST GOT SECOND GOT REFUSED: a case's verdict on its two
# steps (update and download, makecache and install). The step REFUSED
# must fail, and so must everything after it; none: both succeed.
judge() {
  local what=$1 log=$2 first=$3 got_first=$4 second=$5 got_second=$6 refused=$7 want_first=yes want_second=yes
  [ "$refused" = none ] || want_second=no
  [ "$refused" != "$first" ] || want_first=no
  if [ "$got_first" = "$want_first" ] && [ "$got_second" = "$want_second" ]; then
    pass "$what: $first $got_first, $second $got_second"
  else
    fail "$what: $first $got_first (want $want_first), $second $got_second (want $want_second)"
    sed 's/^/    /' "$log"
  fi
}

# --- apt ------------------------------------------------------------------
# apt_client NAME KEYRING URL: private state and configuration for apt,
# with the release's tavrell.sources for URL, signed by KEYRING.
apt_client() {
  local d=$tmp/apt-$1
  mkdir -p "$d/sources.list.d" "$d/parts" "$d/preferences.d" "$d/trusted.gpg.d" "$d/state/lists/partial" \
    "$d/cache/archives/partial" "$d/download"
  sed -e "s|^URIs: .*|URIs: $3/deb|" -e "s|^Signed-By: .*|Signed-By: $2|" "$dist/repo/tavrell.sources" \
    >"$d/sources.list.d/tavrell.sources"
  cat >"$d/apt.conf" <<EOF
Dir::Etc::sourcelist "/dev/null";
Dir::Etc::sourceparts "$d/sources.list.d";
Dir::Etc::parts "$d/parts";
Dir::Etc::preferences "/dev/null";
Dir::Etc::preferencesparts "$d/preferences.d";
Dir::Etc::trusted "/dev/null";
Dir::Etc::trustedparts "$d/trusted.gpg.d";
Dir::State "$d/state";
Dir::State::status "${4:-/var/lib/dpkg/status}";
Dir::Cache "$d/cache";
Debug::NoLocking "1";
APT::Sandbox::User "root";
EOF
}
# apt_run NAME ARGS...: apt-get with that private state, in its download folder.
apt_run() { (cd "$tmp/apt-$1/download" && APT_CONFIG=$tmp/apt-$1/apt.conf apt-get -q "${@:2}") >>"$tmp/apt-$1.log" 2>&1; }

# Changes to a served repository. A changed Packages is changed in both
# forms apt may fetch.
append_byte() { printf 'x' >>"$1"; }
change_release() { sed -i 's/^Label: Tavrell$/Label: Tavrelx/' "$1/deb/dists/stable/InRelease" "$1/deb/dists/stable/Release"; }
change_packages() {
  local packages=$1/deb/dists/stable/main/binary-amd64/Packages # changed, its size kept
  sed -i 's/^Maintainer: T/Maintainer: X/' "$packages"
  gzip -9nc "$packages" >"$packages.gz"
}
change_deb() { append_byte "$(echo "$1"/deb/pool/main/*.deb)"; }
other_key() { make_repository "$1" "$dist"/repo/deb/pool/main/*.deb "$dist"/repo/rpm/*.rpm; }

# name | change | the step that refuses it (none: both succeed)
apt_cases=(
  "as released||none"
  "changed InRelease and Release|change_release|update"
  "changed Packages|change_packages|update"
  "changed .deb|change_deb|download"
  "signed with another key|other_key|update"
)
for row in "${apt_cases[@]}"; do
  IFS='|' read -r name change refused <<<"$row"
  case_dir=apt-${name// /-}
  serve "$case_dir"
  [ -z "$change" ] || "$change" "$tmp/www/$case_dir"
  apt_client "$case_dir" "$tmp/release-keyring.gpg" "$(url "$case_dir")"
  updated=yes downloaded=no
  apt_run "$case_dir" update || updated=no
  # An update that fails may leave nothing or the old lists: a download is
  # tried all the same, and must not find the package either way.
  if apt_run "$case_dir" download "tavrell-cpanel-plugin=$version"; then downloaded=yes; fi
  judge "apt: $name" "$tmp/apt-$case_dir.log" update "$updated" download "$downloaded" "$refused"
done
check "apt: the package downloaded is the release's" \
  cmp -s "$tmp/apt-apt-as-released/download/tavrell-cpanel-plugin_${version}_amd64.deb" "$(echo "$dist"/repo/deb/pool/main/*.deb)"
check "apt: refused for the signature" grep -qE "BADSIG|NO_PUBKEY|not signed" "$tmp/apt-apt-signed-with-another-key.log"
check "apt: a changed index is refused: it is not what Release lists" grep -qE "Hash Sum mismatch|unexpected size" "$tmp/apt-apt-changed-Packages.log"

# --- dnf ------------------------------------------------------------------
# A stand-in for what the package requires of the system, in an unsigned
# repository of its own: the scratch root has no system. ca-certificates by
# name, and a real /bin/sh (Debian's static busybox), which the package's
# scriptlets run with: an upgrade runs the old one's %preun, which no
# scratch root could run without a shell.
cat >"$tmp/stub-package.build" <<'EOF'
Name: tavrell-test-ca-certificates
Version: 1
Release: 1
Summary: Stands in for ca-certificates and /bin/sh in a scratch root
License: Public Domain
Provides: ca-certificates
AutoReqProv: no
Provides: /bin/sh
%description
Stands in for ca-certificates and /bin/sh in a scratch root.
%install
install -D -m 0755 /bin/busybox %{buildroot}/bin/sh
%files
/bin/sh
EOF
rpmbuild --quiet --define "_topdir $tmp/rpmbuild" -bb "$tmp/stub-package.build" >/dev/null 2>&1
mkdir "$tmp/www/stub"
cp "$tmp"/rpmbuild/RPMS/*/*.rpm "$tmp/www/stub/"
createrepo_c --quiet "$tmp/www/stub"

# dnf_client NAME KEY URL: a scratch root and the release's tavrell.repo for
# URL, its key KEY.
dnf_client() {
  local d=$tmp/dnf-$1
  mkdir -p "$d/repos" "$d/cache" "$d/root"
  sed -e "s|^baseurl=.*|baseurl=$3/rpm|" -e "s|^gpgkey=.*|gpgkey=file://$2|" "$dist/repo/tavrell.repo" >"$d/repos/tavrell.repo"
  printf '[stub]\nname=stub\nbaseurl=%s\ngpgcheck=0\n' "$(url stub)" >"$d/repos/stub.repo"
  printf '[main]\ngpgcheck=1\ninstallonly_limit=3\n' >"$d/dnf.conf"
}
# dnf_run NAME ARGS...
dnf_run() {
  local d=$tmp/dnf-$1
  dnf -y --config="$d/dnf.conf" --installroot="$d/root" --setopt=reposdir="$d/repos" --setopt=cachedir="$d/cache" \
    --setopt=skip_if_unavailable=False --releasever=9 --disablerepo='*' --enablerepo=tavrell --enablerepo=stub \
    "${@:2}" >>"$tmp/dnf-$1.log" 2>&1
}
installed() { rpm --root "$tmp/dnf-$1/root" -q --qf '%{VERSION}' tavrell-cpanel-plugin 2>/dev/null; }

change_repomd() { sed -i 's|<revision>|<revision>1|' "$1/rpm/repodata/repomd.xml"; }
change_rpm() { append_byte "$(echo "$1"/rpm/*.rpm)"; }
# The release's unsigned package, in a repository whose index is signed.
unsigned_rpm() {
  make_repository "$1" "$dist"/*.rpm
  cp "$dist"/*.rpm "$1/rpm/"
  index_rpm "$1/rpm"
}

# name | change | key the client trusts | the step that refuses it (none: both succeed)
dnf_cases=(
  "as released||$tmp/release-key.asc|none"
  "changed repomd.xml|change_repomd|$tmp/release-key.asc|makecache"
  "changed .rpm|change_rpm|$tmp/release-key.asc|install"
  "unsigned .rpm|unsigned_rpm|$test_key|install"
)
for row in "${dnf_cases[@]}"; do
  IFS='|' read -r name change key refused <<<"$row"
  case_dir=dnf-${name// /-}
  serve "$case_dir"
  [ -z "$change" ] || "$change" "$tmp/www/$case_dir"
  dnf_client "$case_dir" "$key" "$(url "$case_dir")"
  cached=yes installed=no
  dnf_run "$case_dir" makecache || cached=no
  if dnf_run "$case_dir" install tavrell-cpanel-plugin && [ "$(installed "$case_dir")" = "$version" ]; then installed=yes; fi
  judge "dnf: $name" "$tmp/dnf-$case_dir.log" makecache "$cached" install "$installed" "$refused"
done
check "dnf: a changed repomd.xml fails its signature" grep -q "repomd.xml GPG signature verification error" "$tmp/dnf-dnf-changed-repomd.xml.log"
check "dnf: an unsigned package is refused for that" grep -qi "not signed" "$tmp/dnf-dnf-unsigned-.rpm.log"

mkdir "$tmp/rpmdb"
rpmkeys --dbpath "$tmp/rpmdb" --import "$tmp/release-key.asc"
rpmkeys --dbpath "$tmp/rpmdb" -K "$dist"/repo/rpm/*.rpm >"$tmp/rpm-K.out" 2>&1 || true
check "rpm -K: the released package's digests and signature are good" grep -q ": digests signatures OK$" "$tmp/rpm-K.out"

# --- gpgv -------------------------------------------------------------------
mkdir -m 0700 "$tmp/gpgv-home"
gpgv_sums() { GNUPGHOME=$tmp/gpgv-home gpgv --keyring "$tmp/release-keyring.gpg" "$dist/SHA256SUMS.asc" "$1" >/dev/null 2>&1; }
check "gpgv: SHA256SUMS.asc verifies SHA256SUMS" gpgv_sums "$dist/SHA256SUMS"
sed '1s/^./0/' "$dist/SHA256SUMS" >"$tmp/SHA256SUMS.changed"
fails() { ! "$@"; }
check "gpgv: a changed SHA256SUMS fails" fails gpgv_sums "$tmp/SHA256SUMS.changed"

# --- an upgrade ---------------------------------------------------------------
# The next version, packaged from the build, joins the release's package in
# one repository, signed by this test's key; apt and dnf offer it next.
next=$version.1
(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G "DEB;RPM" -B "$tmp/next" \
  -D CPACK_PACKAGE_VERSION="$next" -D CPACK_PACKAGE_FILE_NAME="tavrell-cpanel-plugin-$next" \
  -D CPACK_TAVRELL_ARCHIVE_KEY_DIR="$public_keys") >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; exit 1; }
make_repository "$tmp/www/upgrade" "$dist"/repo/deb/pool/main/*.deb "$dist"/*.rpm

# apt: the machine's status with the release's version installed beside it.
{ dpkg-deb -f "$dist"/repo/deb/pool/main/*.deb | sed '/^$/d'; echo "Status: install ok installed"; echo; cat /var/lib/dpkg/status; } \
  >"$tmp/status"
apt_client upgrade "$test_keyring" "$(url upgrade)" "$tmp/status"
dnf_client upgrade "$test_key" "$(url upgrade)"
apt_run upgrade update
dnf_run upgrade install tavrell-cpanel-plugin
check "upgrade: dnf installed $version first" test "$(installed upgrade)" = "$version"
make_repository "$tmp/www/upgrade" "$dist"/repo/deb/pool/main/*.deb "$dist"/*.rpm "$tmp"/next/*.deb "$tmp"/next/*.rpm
apt_run upgrade update
(APT_CONFIG=$tmp/apt-upgrade/apt.conf apt-get -s -q upgrade 2>&1) >"$tmp/apt-upgrade.sim"
check "upgrade: apt offers $next for $version" grep -qF "Inst tavrell-cpanel-plugin [$version] ($next " "$tmp/apt-upgrade.sim"
status=0
dnf_run upgrade --refresh check-update || status=$?
check "upgrade: dnf offers $next (check-update exits 100)" test "$status" -eq 100
dnf_run upgrade --refresh upgrade tavrell-cpanel-plugin
check "upgrade: dnf upgraded to $next" test "$(installed upgrade)" = "$next"

machine_state >"$tmp/machine.after"
check "this machine's apt, rpm and GnuPG state are unchanged" cmp -s "$tmp/machine.before" "$tmp/machine.after"

if [ "$failed" -ne 0 ]; then
  for f in "$tmp"/*.log; do echo "--- $(basename "$f")"; tail -n 20 "$f"; done
fi
summary
