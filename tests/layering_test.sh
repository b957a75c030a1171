#!/usr/bin/env bash
# Checks that dependencies between the folders of src/ run one way: each
# folder includes only itself and the folders its library uses, directly or
# through another (the USES lists of CMakeLists.txt, the one place the order
# is written). The facilities never reach up into the program's own
# packages (apiclient, cli, commands, app), so a new command can use any of
# them alone.
#
# Usage: layering_test.sh SOURCE_DIR LIBRARY...
#   each LIBRARY "name:folder:used,used" as CMake's tavrell_library records it
set -euo pipefail
cd "$1/src"
shift
[ $# -gt 0 ] || { echo "layering: no libraries given (CMake passes them)" >&2; exit 2; }

declare -A folder_of uses_of allowed
for library in "$@"; do
  IFS=: read -r name folder uses <<<"$library"
  folder_of[$name]=$folder
  uses_of[$name]=${uses//,/ }
done

# The folders a library may include: those of what it uses, and of what
# those use in turn.
reachable() {
  local name=$1 used
  for used in ${uses_of[$name]}; do
    if [ -z "${folder_of[$used]+set}" ]; then
      echo "layering: $name uses $used, which is no library of ours" >&2
      exit 2
    fi
    echo "${folder_of[$used]}"
    reachable "$used"
  done
}
for name in "${!folder_of[@]}"; do
  allowed[${folder_of[$name]}]=$(reachable "$name" | sort -u | tr '\n' ' ')
done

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
# Every folder with sources is a library.
for folder in $(find . -mindepth 2 -name '*.cpp' -printf '%h\n' | sed 's|^\./||' | sort -u); do
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "layering: src/$folder is no library of CMakeLists.txt" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "layering: every include follows the folders' order"
exit "$failed"
