#!/usr/bin/env bash
# The rooms include only rooms below them (scripts/check_layering.sh), and the check fails on a
# tree where one does not.
# Usage: layering.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source_dir=$2
check=$source_dir/scripts/check_layering.sh
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(bash "$check" "$source_dir" 2>&1) || fail "the tree breaks the order: $out"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp"/src/{scenes,main,music,host/sdl,host/web,machine,display} "$tmp/tools/render"
# Allowed: down the order, the seam from anywhere, a room's own files, other libraries' headers.
printf '#include "machine/host.h"\n#include "palette/palette.h"\n#include "frame.h"\n#include <SDL.h>\n' \
    >"$tmp/src/scenes/fine.cpp"
printf '#include "machine/host.h"\n#include "scenes/scenes.h"\n' >"$tmp/src/main/fine.cpp"
printf '#include "host/sdl/options.h"\n#include "main/intro.h"\n' >"$tmp/tools/render/fine.cpp"
out=$(bash "$check" "$tmp" 2>&1) || fail "allowed includes refused: $out"

# Refused: each line names one include that goes up, or from one host into another.
printf '#include "host/sdl/sdl_host.h"\n' >"$tmp/src/scenes/host.cpp"
printf '#include "../../tools/render/render.h"\n' >"$tmp/src/scenes/renderer.cpp"
printf '#include "scenes/scenes.h"\n' >"$tmp/src/music/scene.cpp"
printf '#include "display/display.h"\n' >"$tmp/src/machine/display.cpp"
printf '#include "host/web/web_host.h"\n' >"$tmp/src/host/sdl/web.cpp"
printf '#include "main/intro.h"\n' >"$tmp/src/display/main.cpp"
if out=$(bash "$check" "$tmp" 2>&1); then fail "a tree with upward includes passes"; fi
for want in "src/scenes/host.cpp: scenes includes host/sdl/sdl_host.h" \
            "src/scenes/renderer.cpp: scenes includes ../../tools/render/render.h, of tools" \
            "src/music/scene.cpp: music includes scenes/scenes.h" \
            "src/machine/display.cpp: machine includes display/display.h" \
            "src/host/sdl/web.cpp: the host host/sdl includes host/web/web_host.h" \
            "src/display/main.cpp: display includes main/intro.h"; do
    grep -qF "$want" <<<"$out" || fail "not reported: $want (got: $out)"
done
[ "$(wc -l <<<"$out")" -eq 6 ] || fail "more than the six upward includes reported: $out"
echo "layering: ok"
