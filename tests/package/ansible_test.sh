#!/usr/bin/env bash
# Runs the Ansible role of examples/ansible through its three playbooks
# against twelve hosts that are all this machine (connection "local"), each
# with its own whmapi1 stand-in state, host name, key folder and installed
# program, and a platform stand-in chosen for what the host should meet:
#
#   h01 h02        fresh servers: connected
#   h03            fresh, with a server GUID: connected through challenge/GUID
#   h04            fresh, with the unsecure option: the challenge allows it
#   h05 h06        servers the platform already has: ok, not failed
#   h07            refused: WHM's certificate is self-signed
#   h08            the delivery fails: the token is revoked
#   h09            the delivery fails and so does the revocation: the token is left
#   h10            a token Tavrell left from before: its creation fails
#   h11            check fails (WHM gives no host name): never connected
#   h12            check off, the platform cannot be reached
#
# The phases, each judged by the play recap of every host (changed, failed),
# by the report lines and by the state of the stand-ins:
#   1. a wrong variable (a choice, a number for a duration, a string for a
#      list) fails before anything runs on a host, naming the variable;
#   2. connect, which installs the release's program after checking it
#      against SHA256SUMS;
#   3. connect again: the platform now has the servers connected in phase 2;
#      nothing changes, and only the servers that failed fail again; an
#      unknown tavrell_ variable is warned about;
#   4. connect with a tampered release: refused on every host, nothing run;
#   5. status, disconnect, disconnect again (faults repaired; h12 has no
#      whmapi1 at all).
#   6. a connect play interrupted during connect-server (Ctrl-C to the
#      controller's process group, or a SIGTERM to the controller), against
#      a platform that holds its answer: the key is in no file on the host;
#   7. install from the release's signed apt repository (served over HTTP
#      on 127.0.0.1) into a private root, again unchanged, then an upgrade
#      to a higher version added to the repository.
# Throughout: neither the API key nor a WHM token in any output, and the
# key in no file on any host. Runs inside a network namespace of its own, with a private
# /etc/hosts: every name and connection stays on this machine.
#
# Usage: ansible_test.sh BUILD_DIR SOURCE_DIR
# Exits 77 (skipped) when ansible-playbook is missing or no namespace can be
# made.
set -euo pipefail

if ! command -v ansible-playbook >/dev/null; then
  echo "SKIP: ansible-playbook is not installed (scripts/test-ansible installs it)"
  exit 77
fi
if [ "${TAVRELL_ANSIBLE_ISOLATED:-}" != 1 ]; then
  if ! unshare --net --mount --fork true 2>/dev/null; then
    echo "SKIP: cannot make a network and mount namespace (needs root)"
    exit 77
  fi
  exec env TAVRELL_ANSIBLE_ISOLATED=1 unshare --net --mount --fork bash "$0" "$@"
fi

build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
playbooks=$source/examples/ansible
certs=$build/tests/certs
program=$build/tavrell-cpanel-plugin
for f in "$program" "$build/fixtures/fake_platform" "$build/fixtures/fake_whmapi1" "$certs/ca.pem"; do
  [ -e "$f" ] || { echo "FAIL: $f is missing: build first"; exit 1; }
done

# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"

tmp=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# This machine's /etc, /usr and /var as overlays of their own: what the
# role's package managers change lands in $tmp/root (phase 7).
for dir in etc usr var; do
  mkdir -p "$tmp/root/$dir" "$tmp/root/$dir.work"
  mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$tmp/root/$dir,workdir=$tmp/root/$dir.work" "/$dir"
done
# apt knows the test's repository alone: this namespace reaches no other.
rm -f /etc/apt/sources.list /etc/apt/sources.list.d/*

# This namespace's own loopback, names and resolver: a name that is not in
# the hosts file fails at once instead of reaching out.
ip link set lo up
printf '127.0.0.1 localhost\n' >"$tmp/hosts"
for n in 01 02 03 04 05 06 07 08 09 10 11 12; do
  printf '127.0.0.1 h%s.example.test\n' "$n" >>"$tmp/hosts"
done
printf 'nameserver 127.0.0.1\n' >"$tmp/resolv.conf"
mount --bind "$tmp/hosts" /etc/hosts
mount --bind "$tmp/resolv.conf" /etc/resolv.conf

umask 077
key="tvr-$(openssl rand -hex 24)"
printf '%s\n' "$key" >"$tmp/platform.key"

# start_platform NAME OPTIONS...: starts a platform stand-in and sets
# port_NAME to the port it listens on (it prints "port N" first).
start_platform() {
  local name=$1; shift
  local fifo=$tmp/$name.fifo line="" fd
  mkfifo "$fifo"
  "$build/fixtures/fake_platform" --cert "$certs/server.pem" --key "$certs/server.key" \
    --port 0 --api-key-file "$tmp/platform.key" --record "$tmp/$name.record" "$@" \
    >"$fifo" 2>"$tmp/$name.platform.err" &
  pids+=($!)
  exec {fd}<"$fifo"
  if ! read -r -t 30 -u "$fd" line || [[ $line != "port "* ]]; then
    echo "FAIL: platform stand-in $name did not start: ${line}"
    cat "$tmp/$name.platform.err"
    exit 1
  fi
  touch "$tmp/$name.record"
  printf -v "port_$name" '%s' "${line#port }"
}

refusal() { # TYPE: a validation-error body refusing the address for TYPE
  printf '{"type":"validation-error","errors":[{"path":"address","category":"server","type":"%s","message":"refused","params":{}}]}\n' "$1"
}
refusal newServer >"$tmp/already.json"
refusal depthZeroSelfSignedCert >"$tmp/self-signed.json"
start_platform accept
start_platform quiet # h11's own: it must never be asked anything
start_platform already --refuse-challenge "$tmp/already.json"
start_platform selfsigned --refuse-challenge "$tmp/self-signed.json"
start_platform delivery --fail-delivery 500

# The release: the program under its release name, and SHA256SUMS. The
# tampered release lists the same sums beside a changed program.
version=$("$program" --version | sed -n 's/^tavrell-cpanel-plugin version //p')
release_file=tavrell-cpanel-plugin-$version-x86_64
mkdir -p "$tmp/release" "$tmp/tampered" "$tmp/whm-bin"
cp "$program" "$tmp/release/$release_file"
(cd "$tmp/release" && sha256sum -- "$release_file" >SHA256SUMS)
cp "$tmp/release/SHA256SUMS" "$tmp/tampered/"
{ cat "$program"; printf 'x'; } >"$tmp/tampered/$release_file"
ln -s "$build/fixtures/fake_whmapi1" "$tmp/whm-bin/whmapi1"

hosts=(h01 h02 h03 h04 h05 h06 h07 h08 h09 h10 h11 h12)
guid=7c9e6679-7425-40de-944b-e07fc1f90ae7
for h in "${hosts[@]}"; do mkdir -p "$tmp/$h/whm/tokens" "$tmp/$h/bin"; done
# h10: a token Tavrell from an earlier connection, as the stand-in keeps it.
printf 'LEFTOVERTOKENLEFTOVERTOKEN000000\nlist-accts\n' >"$tmp/h10/whm/tokens/Tavrell"
echo LEFTOVERTOKENLEFTOVERTOKEN000000 >"$tmp/h10/whm/issued"

# inventory PHASE: the inventory of one phase (connect, again, repaired).
inventory() {
  local phase=$1 h platform port url path fault
  echo "cpanel:"
  echo "  hosts:"
  for h in "${hosts[@]}"; do
    case $h in
      h01 | h02 | h03 | h04) platform=accept; [ "$phase" = connect ] || platform=already ;;
      h05 | h06) platform=already ;;
      h07) platform=selfsigned ;;
      h08 | h09) platform=delivery ;;
      h10) platform=accept ;;
      h11) platform=quiet ;;
      h12) platform="" ;;
    esac
    if [ -n "$platform" ]; then
      port=port_$platform
      url="https://127.0.0.1:${!port}/api/v1/"
    else
      url="https://127.0.0.1:1/api/v1/" # nothing listens there
    fi
    path=$tmp/whm-bin:/usr/bin:/bin fault=""
    if [ "$phase" = repaired ]; then
      [ "$h" = h12 ] && path=/usr/bin:/bin
    else
      [ "$h" = h09 ] && fault=api_token_revoke
      [ "$h" = h11 ] && fault=gethostname
    fi
    cat <<EOF
    $h:
      ansible_connection: local
      ansible_python_interpreter: $(command -v python3)
      ansible_become: false
      tavrell_binary: $tmp/$h/bin/tavrell-cpanel-plugin
      tavrell_base_api_url: "$url"
      tavrell_environment:
        PATH: $path
        FAKE_WHM_STATE: $tmp/$h/whm
        TVR_LOCK_FILE: $tmp/$h/server.lock
        FAKE_WHM_HOSTNAME: $h.example.test
        FAKE_WHM_FAIL: "$fault"
        SSL_CERT_FILE: $certs/ca.pem
EOF
    case $h in
      h03) echo "      tavrell_server_guid: $guid" ;;
      h04) echo "      tavrell_allow_unsecure_connection: true" ;;
      h12) echo "      tavrell_check_first: false" ;;
    esac
  done
}
inventory connect >"$tmp/connect.yml"
inventory again >"$tmp/again.yml"
inventory repaired >"$tmp/repaired.yml"

# The key reaches the play the way a vault file brings it: as a variables
# file, never on the command line.
printf '{"tavrell_api_key": "%s", "tavrell_version": "%s", "tavrell_release_dir": "%s"}\n' \
  "$key" "$version" "$tmp/release" >"$tmp/vars.json"

touch "$tmp/ansible.cfg"
outputs=()
# play NAME INVENTORY PLAYBOOK [ARGS...]: runs a playbook into
# $tmp/NAME.out and keeps its exit status in status_NAME.
play() {
  local name=$1 inv=$2 book=$3 rc=0
  shift 3
  env ANSIBLE_CONFIG="$tmp/ansible.cfg" ANSIBLE_LOCAL_TEMP="$tmp/ansible-local" \
    ANSIBLE_REMOTE_TEMP="$tmp/ansible-remote" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
    ANSIBLE_FORKS=6 ANSIBLE_PIPELINING=1 ANSIBLE_HOST_KEY_CHECKING=0 \
    timeout 900 ansible-playbook -v -i "$tmp/$inv.yml" -e "@$tmp/vars.json" "$@" "$playbooks/$book" \
    >"$tmp/$name.out" 2>&1 </dev/null || rc=$?
  printf -v "status_$name" '%s' "$rc"
  outputs+=("$tmp/$name.out")
}

# recap OUT: the recap of every host as "HOST changed=N failed=N", sorted.
recap() {
  sed -nE 's/^(h[0-9]+) +: .*changed=([0-9]+) .*failed=([0-9]+) .*/\1 changed=\2 failed=\3/p' "$1" | sort
}
# expect_recap WHAT OUT "C:F C:F ...": the recap of h01 to h12, in order, is
# changed=C failed=F.
expect_recap() {
  local what=$1 out=$2 want="" i=0 cf
  for cf in $3; do
    want+="${hosts[i]} changed=${cf%:*} failed=${cf#*:}"$'\n'
    i=$((i + 1))
  done
  want=${want%$'\n'}
  if [ "$(recap "$out")" = "$want" ]; then
    pass "$what"
  else
    fail "$what"
    diff <(echo "$want") <(recap "$out") | sed 's/^/    /' || true
  fi
}
has() { grep -qF -- "$2" "$1"; }
calls() { cat "$tmp"/h*/whm/calls.log 2>/dev/null | wc -l; }
empty() { [ -z "$(find "$@" -mindepth 1 -print -quit)" ]; } # DIR...: all empty

# 1. A wrong variable: refused before any task runs on a host, named.
# name | the variable as a vars file gives it | what the refusal says
wrong_cases=(
  'a choice not offered|{"tavrell_install_method": "zip"}|tavrell_install_method'
  'a number for a duration|{"tavrell_timeout": 90}|tavrell_timeout must be a duration'
  'a string for a list|{"tavrell_extra_options": "--server-guid"}|tavrell_extra_options must be a list of strings'
  'a word for a yes or no|{"tavrell_check_first": "maybe"}|tavrell_check_first'
)
for row in "${wrong_cases[@]}"; do
  IFS='|' read -r name value says <<<"$row"
  printf '%s\n' "$value" >"$tmp/wrong.json"
  play wrong connect connect-server.yml -e "@$tmp/wrong.json"
  check "wrong variable, $name: the play fails" test "$status_wrong" -ne 0
  check "wrong variable, $name: refused: $says" has "$tmp/wrong.out" "$says"
  check "wrong variable, $name: nothing installed" empty "$tmp"/h*/bin
  check "wrong variable, $name: no whmapi1 run" test "$(calls)" -eq 0
done

# 2. Connect: install, check, connect; at the verbosity that shows every
# task's arguments too, for the scan for secrets.
play connect connect connect-server.yml -vvv
out=$tmp/connect.out
check "connect: the play ends with status 2 (some hosts failed)" test "$status_connect" -eq 2
# h09's connection fails and leaves its token on the server: a change, and
# the recap says so.
expect_recap "connect: changed and failed per host" "$out" "2:0 2:0 2:0 2:0 1:0 1:0 1:1 1:1 2:1 1:1 1:1 1:1"
check "connect: the release file was checked against SHA256SUMS" has "$out" "$release_file matches SHA256SUMS"
installed_same=yes
for h in "${hosts[@]}"; do cmp -s "$program" "$tmp/$h/bin/tavrell-cpanel-plugin" || installed_same=no; done
check "connect: every host runs the release's program" test "$installed_same" = yes
for line in "h01: connected" "h05: already connected" \
  "h07: failed: challenge: This cPanel server has a self-signed certificate configured." \
  "h08: failed: delivery:" "the token made for the platform was revoked" \
  "h09: failed: delivery:" "is left on the server" "h10: failed: token:" \
  "h11: failed: check: whmapi1:" "h12: failed: challenge:" \
  "connect-server: 12 hosts; connected: 4, already connected: 2, failed: 6"; do
  check "connect: reported: $line" has "$out" "$line"
done
check "connect: h07's failure gives the guidance" has "$out" "This cPanel server has a self-signed certificate configured."
check "connect: h10's failure names the leftover token's remedy" has "$out" "disconnect-server"
for h in h01 h02 h03 h04; do
  check "connect: $h has its token Tavrell" test -s "$tmp/$h/whm/tokens/Tavrell"
done
for h in h05 h06 h07 h08 h11 h12; do
  check "connect: $h has no token" test ! -e "$tmp/$h/whm/tokens/Tavrell"
done
check "connect: h09's token is left" test -s "$tmp/h09/whm/tokens/Tavrell"
check "connect: four deliveries reached the accepting platform" \
  test "$(grep -c '"endpoint": *"delivery"' "$tmp/accept.record")" -eq 4
check "connect: h03's challenge named its GUID" grep -q "\"path\": *\"/api/v1/si/servers/challenge/$guid\"" "$tmp/accept.record"
check "connect: h04's challenge allowed the unsecure connection" grep -q 'allowUnsecureConnection\\*": *true' "$tmp/accept.record"
check "connect: h11's platform was never asked" test ! -s "$tmp/quiet.record"
check "connect: h11 made no token" bash -c '! grep -q api_token_create "$1"' _ "$tmp/h11/whm/calls.log"

# 3. The same play again: the platform now has the servers of phase 2. A
# mistyped variable is warned about, and changes nothing.
play again again connect-server.yml -e tavrell_instal=false
out=$tmp/again.out
check "again: the unknown variable is warned about" has "$out" "unknown variables, ignored (a typo?): tavrell_instal"
check "again: the play ends with status 2" test "$status_again" -eq 2
expect_recap "again: no change anywhere, the same hosts fail" "$out" "0:0 0:0 0:0 0:0 0:0 0:0 0:1 0:1 0:1 0:1 0:1 0:1"
check "again: reported" has "$out" "connect-server: 12 hosts; connected: 0, already connected: 6, failed: 6"

# 4. A tampered release: no host installs or runs anything.
before=$(calls)
play tampered again connect-server.yml -e "tavrell_release_dir=$tmp/tampered"
out=$tmp/tampered.out
check "tampered: the play fails" test "$status_tampered" -eq 2
check "tampered: refused" has "$out" "does not match its checksum there: refusing to install it"
check "tampered: reported for every host" has "$out" "connect-server: 12 hosts; connected: 0, already connected: 0, failed: 12"
expect_recap "tampered: every host failed, none changed" "$out" "$(printf '0:1 %.0s' "${hosts[@]}")"
check "tampered: no whmapi1 run" test "$(calls)" -eq "$before"
installed_same=yes
for h in "${hosts[@]}"; do cmp -s "$program" "$tmp/$h/bin/tavrell-cpanel-plugin" || installed_same=no; done
check "tampered: every host keeps the release's program" test "$installed_same" = yes

# 5. Status and disconnect, with the faults repaired and h12 without whmapi1.
unchanged="0:0 0:0 0:0 0:0 0:0 0:0 0:0 0:0 0:0 0:0 0:0 0:1" # h12 has no whmapi1
play status repaired status.yml
out=$tmp/status.out
expect_recap "status: nothing changed, h12 failed" "$out" "$unchanged"
for line in "h01: connected: token Tavrell made" "h05: not connected: no token Tavrell" \
  "h09: connected: token Tavrell" "h10: connected: token Tavrell" "h12: failed:" \
  "status: 12 hosts; connected: 6, not connected: 5, failed: 1"; do
  check "status: reported: $line" has "$out" "$line"
done

play disconnect repaired disconnect-server.yml
out=$tmp/disconnect.out
expect_recap "disconnect: the six tokens revoked, h12 failed" "$out" "1:0 1:0 1:0 1:0 0:0 0:0 0:0 0:0 1:0 1:0 0:0 0:1"
check "disconnect: reported" has "$out" "disconnect-server: 12 hosts; disconnected: 6, not connected: 5, failed: 1"
check "disconnect: says to remove the server on the platform" has "$out" "h01: disconnected: token Tavrell revoked; remove the server on the platform too"
check "disconnect: no token left" empty "$tmp"/h*/whm/tokens

play disconnect_again repaired disconnect-server.yml
expect_recap "disconnect again: nothing changed" "$tmp/disconnect_again.out" "$unchanged"
check "disconnect again: reported" has "$tmp/disconnect_again.out" \
  "disconnect-server: 12 hosts; disconnected: 0, not connected: 11, failed: 1"


# 6. An interrupted play (tests/package/ansible_interrupt.bash).
# shellcheck source=ansible_interrupt.bash
. "$(dirname "$0")/ansible_interrupt.bash"

# 7. Installing from the repository (tests/package/ansible_repository.bash).
# shellcheck source=ansible_repository.bash
. "$(dirname "$0")/ansible_repository.bash"

# Throughout.
check "the API key in no file on any host" \
  bash -c '! grep -rqF -- "$1" "${@:2}"' _ "$key" "$tmp"/h[0-9]* "$tmp"/cut-* "$tmp/r1" "$tmp/ansible-remote"
check "API key in no output" bash -c '! grep -qF -- "$1" "${@:2}"' _ "$key" "${outputs[@]}"
leaked=no
while IFS= read -r token; do
  [ -n "$token" ] && grep -qF -- "$token" "${outputs[@]}" && leaked=yes
done < <(cat "$tmp"/h*/whm/issued 2>/dev/null)
check "no WHM token in any output" test "$leaked" = no
check "API key in no record of the platforms" bash -c '! grep -qF -- "$1" "$2"/*.record' _ "$key" "$tmp"

if [ "$failed" -ne 0 ]; then
  for f in "${outputs[@]}"; do
    echo "--- $(basename "$f")"
    grep -vF -- "$key" "$f" || true
  done
fi
summary
