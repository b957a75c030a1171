# Part of ansible_test.sh, sourced by it: a connect play interrupted during
# connect-server. The key reaches the host only on the program's standard
# input, so an interruption that skips every clean-up leaves it in no file
# there: not in a key file, not in a module file of the host's temporary
# folder (the play runs without pipelining; the tasks that carry the key
# turn it on for themselves). The platform holds its answer to the
# challenge, and the whmapi1 stand-in's log shows when connect-server runs
# (it asks WHM for the host name first).

start_platform slow --delay challenge:60
slow_platform=${pids[-1]}
# name | signal | sent to: the controller's process group (as a terminal's
# Ctrl-C is), or the controller alone
interrupt_cases=(
  "Ctrl-C|INT|group"
  "SIGTERM to the controller|TERM|controller"
)
for row in "${interrupt_cases[@]}"; do
  IFS='|' read -r name signal whom <<<"$row"
  h=cut-${signal,,}
  mkdir -p "$tmp/$h/whm/tokens" "$tmp/$h/bin"
  cat >"$tmp/$h.yml" <<EOF
cpanel:
  hosts:
    $h:
      ansible_connection: local
      ansible_python_interpreter: $(command -v python3)
      ansible_become: false
      tavrell_binary: $tmp/$h/bin/tavrell-cpanel-plugin
      tavrell_base_api_url: "https://127.0.0.1:$port_slow/api/v1/"
      tavrell_check_first: false
      tavrell_environment:
        PATH: $tmp/whm-bin:/usr/bin:/bin
        FAKE_WHM_STATE: $tmp/$h/whm
        TVR_LOCK_FILE: $tmp/$h/server.lock
        FAKE_WHM_HOSTNAME: h01.example.test
        SSL_CERT_FILE: $certs/ca.pem
EOF
  # A command started in the background here ignores SIGINT: the
  # controller gets it back as a terminal would give it. Its temporary
  # files, and the modules', go to the host's folders searched below.
  mkdir -p "$tmp/$h/tmp"
  setsid env --default-signal=INT TMPDIR="$tmp/$h/tmp" ANSIBLE_CONFIG="$tmp/ansible.cfg" \
    ANSIBLE_LOCAL_TEMP="$tmp/ansible-local" ANSIBLE_REMOTE_TEMP="$tmp/ansible-remote" ANSIBLE_NOCOLOR=1 \
    ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_PIPELINING=0 \
    ansible-playbook -v -i "$tmp/$h.yml" -e "@$tmp/vars.json" "$playbooks/connect-server.yml" \
    >"$tmp/$h.out" 2>&1 </dev/null &
  controller=$!
  outputs+=("$tmp/$h.out")
  # Until connect-server runs, with a bound for a play that never gets there.
  for _ in $(seq 600); do
    grep -qs gethostname "$tmp/$h/whm/calls.log" && break
    sleep 0.2
  done
  if [ "$whom" = group ]; then kill "-$signal" -- "-$controller"; else kill "-$signal" "$controller"; fi
  wait "$controller" || true
  kill -KILL -- "-$controller" 2>/dev/null || true
  check "interrupted ($name): during connect-server" has "$tmp/$h.out" "TASK [tavrell_cpanel : Run connect-server]"
  check "interrupted ($name): before its result was read" bash -c '! grep -qF "$1" "$2"' _ \
    "TASK [tavrell_cpanel : Read the result of connect-server]" "$tmp/$h.out"
  check "interrupted ($name): the key is in no file on the host" \
    bash -c '! grep -rqF -- "$1" "${@:2}"' _ "$key" "$tmp/$h" "$tmp/ansible-remote"
done
{ kill -KILL "$slow_platform" && wait "$slow_platform"; } 2>/dev/null || true
