#!/usr/bin/env bash
# The bash completion file, sourced into a plain bash (no bash-completion
# package needed): what it offers for a few command lines, and that it
# offers every option the program shows in its help screens.
#
# Usage: completion_test.sh COMPLETION_FILE PROGRAM
set -uo pipefail
file=$1 program=$2
# shellcheck source=/dev/null
source "$file"
failures=0

# Completes the words of `line` (the last one is being typed) and prints the
# offers sorted, one a line.
offers() {
  read -r -a COMP_WORDS <<<"$1"
  if [[ $1 == *" " ]]; then COMP_WORDS+=(""); fi
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tavrell_cpanel_plugin
  if [ ${#COMPREPLY[@]} -gt 0 ]; then printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort; fi
}

# The same offers on one line.
complete_line() {
  offers "$1" | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local got
  got=$(complete_line "$1")
  if [ "$got" = "$2" ]; then
    echo "ok: '$1'"
  else
    echo "FAIL: '$1': got '$got', want '$2'"
    failures=$((failures + 1))
  fi
}

expect "tavrell-cpanel-plugin " "check connect-server disconnect-server help status"
expect "tavrell-cpanel-plugin st" "status"
expect "tavrell-cpanel-plugin --" "--debug --help --version"
expect "tavrell-cpanel-plugin --debug dis" "disconnect-server"
expect "tavrell-cpanel-plugin status --" "--help --json --timeout"
expect "tavrell-cpanel-plugin check --ap" "--api-key-file"
expect "tavrell-cpanel-plugin connect-server --timeout " "30s 5m 90s"
expect "tavrell-cpanel-plugin connect-server --server-guid " ""

# File names are offered as they stand, one offer each: not split at a
# space, not expanded as a pattern.
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
touch "$files/my key" "$files/*" "$files/plain"
expect_offers() {
  local got
  got=$(cd "$files" && offers "$1")
  if [ "$got" = "$2" ]; then
    echo "ok: '$1' in a folder of odd names"
  else
    echo "FAIL: '$1' in a folder of odd names: got"$'\n'"$got"$'\n'"want"$'\n'"$2"
    failures=$((failures + 1))
  fi
}
expect_offers "tavrell-cpanel-plugin check --api-key-file " $'*\n-\nmy key\nplain'
expect_offers "tavrell-cpanel-plugin connect-server --api-key-file my" "my key"
expect_offers "tavrell-cpanel-plugin connect-server --api-key-file -" "-"

# Every option a help screen shows is offered after its command.
for command in connect-server check status disconnect-server; do
  shown=$("$program" "$command" --help </dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' ' | sed 's/ $//')
  if [ -z "$shown" ]; then
    echo "FAIL: $command --help shows no option"
    failures=$((failures + 1))
    continue
  fi
  offered=$(complete_line "tavrell-cpanel-plugin $command --")
  for option in $shown; do
    if [[ " $offered " != *" $option "* ]]; then
      echo "FAIL: $command: $option is in its help but not offered"
      failures=$((failures + 1))
    fi
  done
done

[ "$failures" -eq 0 ]
