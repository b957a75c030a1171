#!/usr/bin/env bash
# Checks what a user gets from the build's install rules and packages:
#   - `cmake --install` puts the program, its compressed manual page, its
#     documentation and the notices of what it carries in the standard
#     directories under a prefix;
#   - cpack makes a .deb whose unpacked binary answers --version and --help
#     exactly, and which depends on nothing but ca-certificates: the program
#     carries its libraries inside;
#   - the copyright file carries the notice and licence of every library
#     compiled in, and BUILD-INFO names the Debian version of each, as dpkg
#     knows it;
#   - where rpmbuild exists, an .rpm that requires nothing but ca-certificates;
#   - given the repositories' public key (as scripts/release gives it), the
#     .deb carries it as apt's keyring and the .rpm in rpm's key folder;
#   - both carry the WHM page's wrapper, AppConfig file and icon, which
#     their scripts place (whm_page_test.sh runs those);
#   - the installed manual page renders without a single warning and covers
#     every option the program accepts.
# lintian and rpmlint judge the packages in scripts/release.
#
# Usage: package_test.sh BUILD_DIR VERSION CMAKE CPACK LINKING
# LINKING is "static", or "shared" for the sanitizer build, whose runtimes
# need the shared C library.
# Exits 77 (skipped) when the Debian packaging tools or man are missing.
set -euo pipefail

build=$1 version=$2 cmake=$3 cpack=$4 linking=$5
name=tavrell-cpanel-plugin

for tool in dpkg-deb man gzip; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done

# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- cmake --install into a prefix ----------------------------------------
prefix=$tmp/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; exit 1; }
check "install: program in bin" test -x "$prefix/bin/$name"
check "install: manual page in share/man/man1" test -f "$prefix/share/man/man1/$name.1.gz"
check "install: bash completion in share/bash-completion/completions" \
  test -f "$prefix/share/bash-completion/completions/$name"
for file in README.md copyright changelog.gz BUILD-INFO; do
  check "install: $file in share/doc/$name" test -f "$prefix/share/doc/$name/$file"
done
# The notice of each library, and the licence texts they name: in full
# where a system may not keep them (the .rpm and the tarball carry this
# file), by reference in the .deb.
notices=("OpenSSL" "curl (libcurl)" "nghttp2" "zlib" "c-ares" "nlohmann/json" "kainjow/mustache" "libstdc++"
  "The GNU C Library (glibc)" "Linking with another C library" "COPYRIGHT AND PERMISSION NOTICE"
  "GCC RUNTIME LIBRARY EXCEPTION")
# (The first lines of the texts of Apache-2.0, GPL-3 and LGPL-2.1.)
for text in "${notices[@]}" "TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION" \
  "Version 3, 29 June 2007" "Version 2.1, February 1999"; do
  check "install: copyright: $text" grep -qF -- "$text" "$prefix/share/doc/$name/copyright"
done
check "install: Ansible example in share/doc/$name/examples" \
  test -f "$prefix/share/doc/$name/examples/ansible/connect-server.yml"
# The WHM page's files, which the packages' scripts place and register
# (tests/package/whm_page_test.sh runs those scripts).
whm_files=(index.cgi tavrell.conf tavrell.png)
for file in "${whm_files[@]}"; do
  check "install: the WHM page's $file in share/$name/whm" test -f "$prefix/share/$name/whm/$file"
done

# --- packages ---------------------------------------------------------------
generators=DEB
if command -v rpmbuild >/dev/null; then generators="DEB;RPM"; fi
# Stand-ins for the public key: what matters is where each package puts it.
keys=$tmp/keys
mkdir "$keys"
echo "armoured key" >"$keys/RPM-GPG-KEY-tavrell"
echo "binary keyring" >"$keys/tavrell-archive-keyring.gpg"
if ! (cd "$tmp" && "$cpack" --config "$build/CPackConfig.cmake" -G "$generators" -B "$tmp/pkg" \
  -D CPACK_TAVRELL_ARCHIVE_KEY_DIR="$keys") >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi

shopt -s nullglob
debs=("$tmp/pkg/"*.deb)
rpms=("$tmp/pkg/"*.rpm)
shopt -u nullglob
if [ ${#debs[@]} -ne 1 ]; then
  cat "$tmp/cpack.log"
  echo "FAIL: expected one .deb, found ${#debs[@]}"
  exit 1
fi
deb=${debs[0]}

root=$tmp/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin/$name
check "deb: program in /usr/bin" test -x "$bin"

# expect_output NAME EXPECTED_FILE COMMAND...: stdout byte for byte, nothing on
# stderr, exit status 0.
expect_output() {
  local what=$1 expected=$2; shift 2
  local status=0
  "$@" >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  if [ "$status" -eq 0 ] && cmp -s "$expected" "$tmp/out" && [ ! -s "$tmp/err" ]; then
    pass "$what"
  else
    fail "$what (exit status $status)"
    diff -u "$expected" "$tmp/out" | sed 's/^/    /' || true
    sed 's/^/    stderr: /' "$tmp/err"
  fi
}

printf '%s version %s\n' "$name" "$version" >"$tmp/version.expected"
expect_output "deb: --version" "$tmp/version.expected" "$bin" --version

cat >"$tmp/help.expected" <<EOF
NAME:
   $name - Tavrell integration plugin for cPanel

USAGE:
   $name [global options] command [command options]

VERSION:
   $version

COMMANDS:
   connect-server     Connects the server to the Tavrell
   check              Checks whether this server can be connected, and why not, changing nothing
   status             Shows whether the token that gives the Tavrell access exists (exit status 4: it does not)
   disconnect-server  Revokes the token that gives the Tavrell access to this server
   help, h            Shows a list of commands or help for one command

GLOBAL OPTIONS:
   --debug        Write a debug trace to standard error (default: false) [\$TVR_DEBUG]
   --help, -h     show help
   --version, -v  print the version
EOF
expect_output "deb: --help" "$tmp/help.expected" "$bin" --help

# What the package installs is the program a bare system starts: stripped,
# and still naming no interpreter and no shared library.
if [ "$linking" = static ]; then
  check "deb: the program names no interpreter" bash -c '! readelf -lW "$1" | grep -q INTERP' _ "$bin"
  check "deb: the program needs no shared library" bash -c '! readelf -dW "$1" | grep -q NEEDED' _ "$bin"
fi

# The page's wrapper runs the program the package installs, and WHM shows
# the icon only as a 48x48 PNG with an alpha channel (8-bit RGBA: IHDR's
# width, height, depth and colour type).
whm=$root/usr/share/$name/whm
check "deb: the WHM page's wrapper runs /usr/bin/$name" grep -qx "exec /usr/bin/$name whm-cgi" "$whm/index.cgi"
check "deb: the WHM page's icon is a 48x48 RGBA PNG" \
  test "$(od -An -tx1 -j12 -N14 "$whm/tavrell.png" | tr -d ' \n')" = 4948445200000030000000300806

depends=$(dpkg-deb -f "$deb" Depends)
check "deb: depends on ca-certificates alone (found: $depends)" test "$depends" = ca-certificates
for field in Pre-Depends Recommends; do
  check "deb: no $field" test -z "$(dpkg-deb -f "$deb" "$field")"
done

# --- what the package says the program carries ------------------------------
doc=$root/usr/share/doc/$name
for text in "${notices[@]}" /usr/share/common-licenses/{Apache-2.0,GPL-3,LGPL-2.1}; do
  check "deb: copyright: $text" grep -qF -- "$text" "$doc/copyright"
done
check "deb: lintian's overrides" test -f "$root/usr/share/lintian/overrides/$name"
check "deb: the repositories' keyring for Signed-By" \
  cmp -s "$keys/tavrell-archive-keyring.gpg" "$root/usr/share/keyrings/tavrell-archive-keyring.gpg"
check "deb: no key of rpm's" test ! -e "$root/etc"
# Each library's line names the version dpkg has of the package it came from.
for library in openssl=libssl-dev nghttp2=libnghttp2-dev c-ares=libc-ares-dev zlib=zlib1g-dev \
  glibc=libc6-dev libstdc++=libstdc++-12-dev json=nlohmann-json3-dev mustache=libkainjow-mustache-dev; do
  package=${library#*=} library=${library%%=*}
  want=$(dpkg-query -W -f='${source:Version}' "$package")
  check "BUILD-INFO: $library $want from $package" \
    awk -v l="$library" -v v="$want" -v p="$package" '$1 == l && $3 == v && $4 == "from" && $5 == p { found = 1 }
      END { exit !found }' "$doc/BUILD-INFO"
done
check "BUILD-INFO: curl" grep -qE '^  curl +curl +[0-9][^ ]+ +built from its source' "$doc/BUILD-INFO"
check "changelog: an entry for $version" bash -c 'gzip -dc "$1" | head -n 1 | grep -qF "($2)"' _ "$doc/changelog.gz" "$version"

# --- the manual page, as installed by the package --------------------------
page=$root/usr/share/man/man1/$name.1.gz
check "deb: manual page in /usr/share/man/man1" test -f "$page"
status=0
# The C locale always exists (no locale warning) and renders plain ASCII.
LC_ALL=C MANWIDTH=80 man -l --warnings "$page" >"$tmp/man.txt" 2>"$tmp/man.err" || status=$?
if [ "$status" -eq 0 ] && [ ! -s "$tmp/man.err" ]; then
  pass "man: renders without warnings"
else
  fail "man: renders without warnings (exit status $status)"
  sed 's/^/    /' "$tmp/man.err"
fi
check "man: shows this build's version" grep -q "$name $version" "$tmp/man.txt"

# Every option the program shows in its help, and the one it hides, is
# documented, and so is every variable it reads.
"$bin" connect-server --help </dev/null >"$tmp/cmdhelp" 2>/dev/null || true
options=$(grep -o -- '--[a-z][a-z-]*' "$tmp/cmdhelp" | sort -u)
check "man: connect-server --help lists options" test -n "$options"
for word in $options --base-api-url --version TVR_API_KEY_FILE TVR_API_KEY PATH \
  HTTPS_PROXY https_proxy HTTP_PROXY http_proxy NO_PROXY no_proxy SSL_CERT_FILE SSL_CERT_DIR; do
  check "man: documents $word" grep -qw -- "$word" "$tmp/man.txt"
done

# --- the .rpm ---------------------------------------------------------------
if command -v rpmbuild >/dev/null; then
  if [ ${#rpms[@]} -ne 1 ]; then
    fail "rpm: expected one .rpm, found ${#rpms[@]}"
  elif ! command -v rpm >/dev/null; then
    echo "skip: rpm metadata (no rpm command)"
  else
    rpm=${rpms[0]}
    # rpmlib(...) names features of rpm itself, not packages; the WHM
    # page's %post and %preun need the shell they are written in.
    requires=$(rpm -qp --qf '[%{REQUIREFLAGS:deptype} %{REQUIRENAME}\n]' "$rpm" 2>/dev/null |
      grep -v '^rpmlib ' | tr '\n' ' ' | sed 's/ $//')
    check "rpm: requires ca-certificates alone, and sh for its scripts (found: $requires)" \
      test "$requires" = "post,interp /bin/sh preun,interp /bin/sh manual ca-certificates"
    files=$(rpm -qpl "$rpm" 2>/dev/null)
    check "rpm: program in /usr/bin" grep -qx "/usr/bin/$name" <<<"$files"
    check "rpm: manual page in /usr/share/man/man1" grep -qx "/usr/share/man/man1/$name.1.gz" <<<"$files"
    check "rpm: copyright file" grep -qx "/usr/share/doc/$name/copyright" <<<"$files"
    check "rpm: bash completion" grep -qx "/usr/share/bash-completion/completions/$name" <<<"$files"
    for file in "${whm_files[@]}"; do
      check "rpm: the WHM page's $file" grep -qx "/usr/share/$name/whm/$file" <<<"$files"
    done
    check "rpm: a changelog" test -n "$(rpm -qp --changelog "$rpm" 2>/dev/null)"
    check "rpm: owns no system directory" bash -c '! grep -qx -e /usr/share/man -e /usr/share/man/man1 -e /usr/share/bash-completion -e /usr/share/bash-completion/completions -e /usr/lib/.build-id -e /etc/pki -e /etc/pki/rpm-gpg <<<"$1"' _ "$files"
    # The same program as in the .deb. Its copyright file carries the
    # licence texts themselves: Enterprise Linux keeps no common licences,
    # and the .deb's overrides for lintian have no place in it.
    rpmroot=$tmp/rpmroot
    mkdir "$rpmroot"
    if (cd "$rpmroot" && rpm2cpio "$rpm" | cpio -idm --quiet) 2>"$tmp/cpio.err"; then
      check "rpm: the program is the .deb's" cmp -s "$rpmroot/usr/bin/$name" "$bin"
      for text in "TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION" \
        "Version 3, 29 June 2007" "Version 2.1, February 1999"; do
        check "rpm: copyright: $text" grep -qF -- "$text" "$rpmroot/usr/share/doc/$name/copyright"
      done
      # The notices it quotes from Debian name texts in /usr/share/common-licenses,
      # a folder Enterprise Linux lacks: each is in the file, known by its
      # version line.
      for licence in $(grep -oE '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]' \
        "$rpmroot/usr/share/doc/$name/copyright" | sort -u); do
        line=$(grep -m 1 -E '^ *Version ' "$licence" | sed 's/^ *//')
        check "rpm: copyright: the text of $licence ($line)" grep -qF -- "$line" "$rpmroot/usr/share/doc/$name/copyright"
      done
      check "rpm: no lintian overrides" test ! -e "$rpmroot/usr/share/lintian"
      check "rpm: the repositories' key in rpm's key folder" \
        cmp -s "$keys/RPM-GPG-KEY-tavrell" "$rpmroot/etc/pki/rpm-gpg/RPM-GPG-KEY-tavrell"
      check "rpm: the key is a configuration file" \
        grep -qx /etc/pki/rpm-gpg/RPM-GPG-KEY-tavrell <<<"$(rpm -qp --configfiles "$rpm" 2>/dev/null)"
      check "rpm: no keyring of apt's" test ! -e "$rpmroot/usr/share/keyrings"
    else
      fail "rpm: unpacks with rpm2cpio"
      sed 's/^/    /' "$tmp/cpio.err"
    fi
  fi
else
  echo "skip: .rpm (rpmbuild is not installed)"
fi

summary
