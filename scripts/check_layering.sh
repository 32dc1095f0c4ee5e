#!/usr/bin/env bash
# Checks that no room of src/ includes a room above it. The order, top first:
#   host (and the output kit) > main > scenes > music, palette > platform, display
#   > machine, assets, draw, files, font
# tools/ stand above all of src/; machine/host.h, the seam between the show and its host, is open
# to every room; the three hosts (sdl, virtual, web) include none of each other's files.
# Includes without a folder name are the file's own room's. Prints every include that breaks
# the order; status 1 if there is one.
# Usage: check_layering.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A level=(
    [tools]=7 [host]=6 [output]=6 [main]=5 [scenes]=4 [music]=3 [palette]=3 [platform]=2 [display]=2
    [machine]=1 [assets]=1 [draw]=1 [files]=1 [font]=1)

# The room of a path under src/ or tools/: src/host/sdl/main.cpp is host/sdl.
room_of() {
    local path=$1
    case $path in
        tools/* | src/tools/*) echo tools ;;
        src/host/sdl/* | src/host/virtual/* | src/host/web/*) echo "${path#src/}" | cut -d/ -f1-2 ;;
        src/*) echo "${path#src/}" | cut -d/ -f1 ;;
    esac
}

bad=0
while IFS= read -r -d '' file; do
    from=$(room_of "$file")
    from_top=${from%%/*}
    [ -n "${level[$from_top]:-}" ] || { echo "$file: the room $from_top has no place in the order"; bad=1; continue; }
    while IFS= read -r included; do
        [[ $included == */* ]] || continue
        if [[ $included == *..* ]]; then
            path=$(realpath -m --relative-to=. "$(dirname "$file")/$included")
        else
            path=src/$included
        fi
        [ "$path" = src/machine/host.h ] && continue
        to=$(room_of "$path")
        [ -n "$to" ] || continue
        to_top=${to%%/*}
        [ -n "${level[$to_top]:-}" ] || continue  # a library's own header
        if [ "${level[$to_top]}" -gt "${level[$from_top]}" ]; then
            echo "$file: $from includes $included, of $to above it"
            bad=1
        elif [[ $from == host/* && $to == host/* && $from != "$to" ]]; then
            echo "$file: the host $from includes $included, of the host $to"
            bad=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
exit $bad
