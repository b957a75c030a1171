# Sourced by the package tests: a static web server on 127.0.0.1.
#
#   start_http_server DIR   serves DIR on a free port of 127.0.0.1; sets
#                           http_port and http_server (its process id)
start_http_server() {
  local fifo line out
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/http.XXXXXX")
  mkfifo "$fifo"
  python3 -u -m http.server --bind 127.0.0.1 --directory "$1" 0 >"$fifo" 2>"$fifo.err" &
  http_server=$!
  exec {out}<"$fifo"
  rm -f "$fifo"
  line=""
  read -r -t 30 -u "$out" line || true
  http_port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' <<<"$line")
  if [ -z "$http_port" ]; then
    echo "FAIL: the HTTP server did not start: $line"
    cat "$fifo.err"
    return 1
  fi
  rm -f "$fifo.err"
  # Its log lines are read and dropped, so that it never blocks on them.
  cat <&"$out" >/dev/null &
}
