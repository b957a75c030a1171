#!/usr/bin/env bash
# Checks that dependencies between the folders of src/ run one way: each
# folder includes only itself and the folders listed for it below. The
# facilities never reach up into the program's own packages (apiclient, cli,
# commands, app), so a new command can use any of them alone.
#
# Usage: layering_test.sh SOURCE_DIR
set -euo pipefail
cd "$1/src"

declare -A allowed=(
  [support]=""
  [secret]="support"
  [terminal]="secret support"
  [logging]="support terminal"
  [flags]="support"
  [json]="secret support"
  [url]="secret support"
  [process]="secret support"
  [trust]="support"
  [https]="json logging secret support trust url"
  [tavrell/apiclient]="https json secret support url"
  [cpanel/cli]="json logging process secret support"
  [commands]="tavrell/apiclient cpanel/cli https json logging process secret support trust url"
  [app]="commands tavrell/apiclient cpanel/cli flags https json logging process secret support terminal trust url"
)

failed=0
for folder in "${!allowed[@]}"; do
  for file in "$folder"/*.hpp "$folder"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS= read -r included; do
      used=$(dirname "$included")
      [ "$used" = "$folder" ] && continue
      if [[ " ${allowed[$folder]} " != *" $used "* ]]; then
        echo "layering: $file includes $included, but $folder may only use: ${allowed[$folder]:-nothing}" >&2
        failed=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done
done
# Every folder with sources has a row above.
for folder in $(find . -mindepth 2 -name '*.cpp' -printf '%h\n' | sed 's|^\./||' | sort -u); do
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "layering: src/$folder has no row in $0" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "layering: every include follows the folders' order"
exit "$failed"
