# Part of ansible_test.sh, sourced by it: the role installs the package from
# the release's signed apt repository, served over HTTP on 127.0.0.1 and
# signed by a key of this test's own, on a host that is this machine seen
# through the namespace's overlays of /etc, /usr and /var: apt and dpkg
# change only the overlays. A second run changes nothing; a higher version
# added to the repository is installed with tavrell_upgrade, and a run
# after that changes nothing again.

# shellcheck source=../../scripts/lib/repository.bash
. "$source/scripts/lib/repository.bash"
signing_key "$tmp/repo-key"
next=$version.1
for v in "$version" "$next"; do
  (cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/packages-$v" \
    -D CPACK_PACKAGE_VERSION="$v" -D CPACK_PACKAGE_FILE_NAME="tavrell-cpanel-plugin-$v" \
    -D CPACK_TAVRELL_ARCHIVE_KEY_DIR="$public_keys") >"$tmp/cpack-$v.log" 2>&1 || { cat "$tmp/cpack-$v.log"; exit 1; }
done
mkdir -p "$tmp/www" "$tmp/r1/whm/tokens"
make_repository "$tmp/www/repo" "$tmp/packages-$version"/*.deb

# shellcheck source=http_server.bash
. "$(dirname "${BASH_SOURCE[0]}")/http_server.bash"
start_http_server "$tmp/www"
pids+=("$http_server")
port_repo=$http_port

cat >"$tmp/repository.yml" <<EOF
cpanel:
  hosts:
    r1:
      ansible_connection: local
      ansible_python_interpreter: $(command -v python3)
      ansible_become: false
      tavrell_install_method: repository
      tavrell_repo_url: "http://127.0.0.1:$port_repo/repo"
      tavrell_base_api_url: "https://127.0.0.1:$port_already/api/v1/"
      tavrell_check_first: false
      tavrell_environment:
        PATH: $tmp/whm-bin:/usr/bin:/bin
        FAKE_WHM_STATE: $tmp/r1/whm
        TVR_LOCK_FILE: $tmp/r1/server.lock
        FAKE_WHM_HOSTNAME: r1.example.test
        SSL_CERT_FILE: $certs/ca.pem
EOF
r1_recap() { sed -nE 's/^r1 +: .*changed=([0-9]+) .*failed=([0-9]+) .*/changed=\1 failed=\2/p' "$1"; }
r1_version() { dpkg-query -W -f '${Version}' tavrell-cpanel-plugin 2>/dev/null; }

# name | extra variables | change wanted | version installed after it
repository_runs=(
  "install|{}|changed|$version"
  "again|{}|unchanged|$version"
  "upgrade|{\"tavrell_upgrade\": true}|changed|$next"
  "upgrade again|{\"tavrell_upgrade\": true}|unchanged|$next"
)
for row in "${repository_runs[@]}"; do
  IFS='|' read -r name extra change want <<<"$row"
  [ "$want" != "$next" ] || make_repository "$tmp/www/repo" "$tmp/packages-$version"/*.deb "$tmp/packages-$next"/*.deb
  printf '%s\n' "$extra" >"$tmp/extra.json"
  run=repository_${name// /_}
  play "$run" repository connect-server.yml -e "@$tmp/extra.json"
  out=$tmp/$run.out
  recap=$(r1_recap "$out")
  if [ "$change" = changed ]; then
    check "repository, $name: changed, not failed ($recap)" grep -qE '^changed=[1-9][0-9]* failed=0$' <<<"$recap"
  else
    check "repository, $name: nothing changed ($recap)" test "$recap" = "changed=0 failed=0"
  fi
  check "repository, $name: $want installed" test "$(r1_version)" = "$want"
  check "repository, $name: reported" has "$out" "r1: already connected"
done
check "repository: apt trusts the key for this repository alone" \
  grep -qx "Signed-By: /etc/apt/keyrings/tavrell.asc" /etc/apt/sources.list.d/tavrell.sources
check "repository: the key added is the repository's" cmp -s "$public_keys/RPM-GPG-KEY-tavrell" /etc/apt/keyrings/tavrell.asc
signing_done
