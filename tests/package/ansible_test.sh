#!/usr/bin/env bash
# Runs the fleet playbook (examples/ansible/connect-server.yml) against two
# hosts that are both this machine (connection "local"), with the local
# stand-ins for WHM's whmapi1 and the platform:
#   - "good": its platform accepts; the play reports the success line;
#   - "refused": its platform refuses the address as already connected; the
#     play reports the guidance and fails that host only.
# Checks: the success line and the guidance are reported, the other host is
# not stopped by the failure, both key files are gone, and neither the API key
# nor the WHM token appears in the playbook's output (at verbosity -v).
#
# Usage: ansible_test.sh BUILD_DIR SOURCE_DIR
# Exits 77 (skipped) when ansible-playbook is not installed.
set -euo pipefail

build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
playbook=$source/examples/ansible/connect-server.yml
certs=$build/tests/certs

if ! command -v ansible-playbook >/dev/null; then
  echo "SKIP: ansible-playbook is not installed (scripts/test-ansible installs it)"
  exit 77
fi
for f in "$build/tavrell-cpanel-plugin" "$build/fixtures/fake_platform" "$build/fixtures/fake_whmapi1" "$certs/ca.pem"; do
  [ -e "$f" ] || { echo "FAIL: $f is missing: build first"; exit 1; }
done

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
check() {
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

tmp=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

umask 077
key="tvr-$(openssl rand -hex 24)"
printf '%s\n' "$key" >"$tmp/platform.key"

# start_platform NAME OPTIONS...: starts a stand-in platform and sets
# port_NAME to the port it listens on (it prints "port N" first).
start_platform() {
  local name=$1; shift
  local fifo=$tmp/$name.fifo line=""
  mkfifo "$fifo"
  "$build/fixtures/fake_platform" --cert "$certs/server.pem" --key "$certs/server.key" \
    --port 0 --api-key-file "$tmp/platform.key" --record "$tmp/$name.record" "$@" \
    >"$fifo" 2>"$tmp/$name.platform.err" &
  pids+=($!)
  # Opening the FIFO waits for the writer; the read is bounded by -t.
  exec {fd}<"$fifo"
  if ! read -r -t 30 -u "$fd" line || [[ $line != "port "* ]]; then
    echo "FAIL: stand-in platform $name did not start: ${line}"
    cat "$tmp/$name.platform.err"
    exit 1
  fi
  printf -v "port_$name" '%s' "${line#port }"
}

cat >"$tmp/already-connected.json" <<'EOF'
{"type":"validation-error","errors":[{"path":"address","category":"server","type":"newServer","message":"Server already exists","params":{}}]}
EOF
start_platform good
start_platform refused --refuse-challenge "$tmp/already-connected.json"

# One stand-in WHM per host, each with its own state and host name.
mkdir -p "$tmp/whm-bin" "$tmp/whm-good" "$tmp/whm-refused" "$tmp/keys-good" "$tmp/keys-refused"
ln -s "$build/fixtures/fake_whmapi1" "$tmp/whm-bin/whmapi1"

host_vars() { # NAME PORT HOSTNAME
  cat <<EOF
      ansible_connection: local
      ansible_python_interpreter: $(command -v python3)
      ansible_become: false
      tavrell_key_dir: $tmp/keys-$1
      tavrell_extra_options: ["--base-api-url", "https://127.0.0.1:$2/api/v1/"]
      tavrell_environment:
        PATH: $tmp/whm-bin:/usr/bin:/bin
        FAKE_WHM_STATE: $tmp/whm-$1
        FAKE_WHM_HOSTNAME: $3
        SSL_CERT_FILE: $certs/ca.pem
EOF
}
{
  echo "cpanel:"
  echo "  hosts:"
  echo "    good:"
  host_vars good "$port_good" server1.example.test
  echo "    refused:"
  host_vars refused "$port_refused" server2.example.test
} >"$tmp/inventory.yml"

# The key reaches the play the way a vault file would bring it: as a
# variables file, never on the command line.
printf '{"tavrell_api_key": "%s", "tavrell_binary": "%s"}\n' "$key" "$build/tavrell-cpanel-plugin" >"$tmp/secret-vars.json"

touch "$tmp/ansible.cfg"
status=0
env ANSIBLE_CONFIG="$tmp/ansible.cfg" ANSIBLE_LOCAL_TEMP="$tmp/ansible-local" \
  ANSIBLE_REMOTE_TEMP="$tmp/ansible-remote" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
  ANSIBLE_HOST_KEY_CHECKING=0 \
  timeout 300 ansible-playbook -v -i "$tmp/inventory.yml" -e "@$tmp/secret-vars.json" "$playbook" \
  >"$tmp/play.out" 2>&1 </dev/null || status=$?
out=$tmp/play.out

check "the play ends with status 2 (one host failed)" test "$status" -eq 2
check "success line reported for good" \
  grep -qF "Server 'server1.example.test' successfully added to the tavrell." "$out"
check "guidance reported for refused" grep -qF "This server is already connected." "$out"
check "fatal line reported for refused" grep -qF "Tavrell API request failed" "$out"
check "recap: good ok, not failed" grep -qE '^good +: ok=[0-9]+ +changed=[0-9]+ +unreachable=0 +failed=0' "$out"
check "recap: refused failed" grep -qE '^refused +: .*failed=1' "$out"
check "good: token Tavrell made on WHM" test -s "$tmp/whm-good/tokens/Tavrell"
check "refused: no token made on WHM" test ! -e "$tmp/whm-refused/tokens/Tavrell"
check "good: key delivered to the platform" grep -q '"endpoint": *"delivery"' "$tmp/good.record"
check "good: key file removed" test -z "$(ls -A "$tmp/keys-good")"
check "refused: key file removed" test -z "$(ls -A "$tmp/keys-refused")"
check "API key not in the playbook output" bash -c '! grep -qF -- "$1" "$2"' _ "$key" "$out"
token_leaked=no
if [ -f "$tmp/whm-good/issued" ]; then
  while IFS= read -r token; do
    [ -n "$token" ] && grep -qF -- "$token" "$out" && token_leaked=yes
  done <"$tmp/whm-good/issued"
fi
check "WHM token not in the playbook output" test "$token_leaked" = no
touch "$tmp/good.record" "$tmp/refused.record"
check "API key in no record of the platforms" bash -c '! grep -qF -- "$1" "$2" "$3"' _ "$key" "$tmp/good.record" "$tmp/refused.record"
check "refused: the challenge reached its platform" grep -q '"endpoint": *"challenge"' "$tmp/refused.record"

if [ "$failed" -ne 0 ]; then
  echo "--- playbook output"
  grep -vF -- "$key" "$out" || true
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
