#!/usr/bin/env bash
# Checks that the built program is one self-contained file:
#   - a static-pie executable: no program interpreter, no shared library
#     named at all, so it starts the same on every release;
#   - none of glibc's name, service, user or group look-ups, and no NSS at
#     all, inside: a static glibc would serve those through the host's NSS
#     modules, loaded with dlopen;
#   - the guards that take their place are in it (the link fails on any
#     glibc warning about such a function, see CMakeLists.txt).
#
# Usage: static_binary_test.sh BINARY
set -euo pipefail

bin=$1
# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"

check "file: static-pie linked" grep -q 'static-pie linked' <<<"$(file -b "$bin")"
check "no program interpreter" bash -c '! readelf -lW "$1" | grep -q INTERP' _ "$bin"
check "no shared library needed" bash -c '! readelf -dW "$1" | grep -q NEEDED' _ "$bin"

defined=$(nm --defined-only "$bin" 2>/dev/null | awk '{ print $3 }' || true)
lookups=$(grep -xE 'getaddrinfo|getnameinfo|gethost(by|ent).*|getserv(by|ent).*|getpw(nam|uid|ent).*|getgr(nam|gid|ent|ouplist).*|getproto(by|ent).*|getnet(by|ent).*|getrpc.*|getsp(nam|ent).*|initgroups' <<<"$defined" || true)
check "no look-up of glibc's (found: ${lookups//$'\n'/ })" test -z "$lookups"
nss=$(grep -c '^__nss_' <<<"$defined" || true)
check "no NSS (found $nss symbols)" test "$nss" -eq 0
for guard in getaddrinfo gethostbyname getservbyname getservbyport_r dlopen; do
  check "guard for $guard" grep -qx "__wrap_$guard" <<<"$defined"
done

summary
