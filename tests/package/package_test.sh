#!/usr/bin/env bash
# Checks what a user gets from the build's install rules and packages:
#   - `cmake --install` puts the program, its manual page and its documentation
#     in the standard directories under a prefix;
#   - cpack makes a .deb whose unpacked binary answers --version and --help
#     exactly, and which depends on nothing but ca-certificates: the program
#     carries its libraries inside;
#   - where rpmbuild exists, an .rpm that requires nothing but ca-certificates;
#   - the installed manual page renders without a single warning and covers
#     every option the program accepts.
#
# Usage: package_test.sh BUILD_DIR VERSION CMAKE CPACK
# Exits 77 (skipped) when the Debian packaging tools or man are missing.
set -euo pipefail

build=$1 version=$2 cmake=$3 cpack=$4
name=tavrell-cpanel-plugin

for tool in dpkg-deb dpkg-shlibdeps man; do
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
check "install: manual page in share/man/man1" test -f "$prefix/share/man/man1/$name.1"
check "install: README in share/doc/$name" test -f "$prefix/share/doc/$name/README.md"
check "install: Ansible example in share/doc/$name/examples" \
  test -f "$prefix/share/doc/$name/examples/ansible/connect-server.yml"

# --- packages ---------------------------------------------------------------
if ! (cd "$tmp" && "$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/pkg") >"$tmp/cpack.log" 2>&1; then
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
   connect-server  Connects the server to the Tavrell
   help, h         Shows a list of commands or help for one command

GLOBAL OPTIONS:
   --help, -h     show help
   --version, -v  print the version
EOF
expect_output "deb: --help" "$tmp/help.expected" "$bin" --help

depends=$(dpkg-deb -f "$deb" Depends)
check "deb: depends on ca-certificates alone (found: $depends)" test "$depends" = ca-certificates
for field in Pre-Depends Recommends; do
  check "deb: no $field" test -z "$(dpkg-deb -f "$deb" "$field")"
done

# --- the manual page, as installed by the package --------------------------
page=$root/usr/share/man/man1/$name.1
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
    # rpmlib(...) names features of rpm itself, not packages.
    requires=$(rpm -qpR "$rpm" 2>/dev/null | grep -v '^rpmlib(' | tr '\n' ' ' | sed 's/ $//')
    check "rpm: requires ca-certificates alone (found: $requires)" test "$requires" = ca-certificates
    files=$(rpm -qpl "$rpm" 2>/dev/null)
    check "rpm: program in /usr/bin" grep -qx "/usr/bin/$name" <<<"$files"
    check "rpm: manual page in /usr/share/man/man1" grep -qx "/usr/share/man/man1/$name.1" <<<"$files"
    check "rpm: owns no system directory" bash -c '! grep -qx -e /usr/share/man -e /usr/share/man/man1 -e /usr/lib/.build-id <<<"$1"' _ "$files"
  fi
else
  echo "skip: .rpm (rpmbuild is not installed)"
fi

summary
