#!/usr/bin/env bash
# intro-render's progress bar in a terminal (a pseudo-terminal through script(1)): no line wider
# than the terminal, nor into its last column, from 80 columns down to 20, with what fits; below
# 20 the percentage alone; a terminal made narrower while the bar runs gets lines of its new
# width, drawn over the old one in place.
# Usage: render_progress.sh BUILD_DIR [SOURCE_DIR]
set -euo pipefail

source "$(dirname "$0")/test_helpers.bash"
make_tmp
build=$(cd "$1" && pwd)
command -v script >/dev/null || { echo "render_progress: no script(1); skipped"; exit 0; }

# in_terminal COLUMNS [LATER]: a render of the show up to $to s in a terminal COLUMNS wide (made
# LATER wide after 0.7 s); every line the terminal got, one a line ("\r" and "\n" part them),
# into $tmp/lines.
to=20
in_terminal() {
    local resize=""
    [ -n "${2:-}" ] && resize="(sleep 0.7; stty cols $2 </dev/tty) &"
    rm -rf "$tmp/frames"
    script -qefc "stty cols $1 rows 24; $resize exec '$build/intro-render' --data '$build/data' \
        --frames '$tmp/frames' --size 320x240 --to $to >/dev/null" "$tmp/typescript" >/dev/null ||
        fail "the render in a terminal of $1 columns failed: $(cat "$tmp/typescript")"
    tr '\r' '\n' <"$tmp/typescript" | grep -v -e '^Script started' -e '^Script done' | grep -v '^$' >"$tmp/lines" || true
    [ -s "$tmp/lines" ] || fail "$1 columns: no progress line at all"
}
widest() { awk '{ if (length($0) > w) w = length($0) } END { print w + 0 }' "$tmp/lines"; }

for columns in 80 40 20; do
    in_terminal "$columns"
    [ "$(widest)" -lt "$columns" ] || fail "$columns columns: a line of $(widest): $(awk -v c="$columns" 'length($0) >= c' "$tmp/lines" | head -n 1)"
    grep -q '^\[#*  *\]\|^\[#*\]' "$tmp/lines" || fail "$columns columns: no bar in $(head -n 3 "$tmp/lines")"
done
grep -q ' frames  .* s ' "$tmp/lines" && fail "20 columns: the frames and the times do not fit there: $(tail -n 1 "$tmp/lines")"
in_terminal 80
grep -q ' frames  .* s  .*x  ' "$tmp/lines" || fail "80 columns: not the whole line: $(tail -n 1 "$tmp/lines")"

in_terminal 19
bad=$(grep -v '^[0-9]\{1,3\}% *$' "$tmp/lines" | head -n 1 || true)
[ -z "$bad" ] || fail "19 columns: a line that is not a percentage alone: '$bad'"

# Narrower while it runs (a longer part, so that it still runs then): after the change every
# line fits the new width.
to=40
in_terminal 60 25
[ "$(widest)" -lt 60 ] || fail "60 columns, then 25: a line of $(widest)"
[ "$(awk 'length($0) >= 25' "$tmp/lines" | wc -l)" -gt 0 ] || fail "60 columns, then 25: the width changed before the first line"
[ "$(tail -n 1 "$tmp/lines" | awk '{ print length($0) }')" -lt 25 ] ||
    fail "60 columns, then 25: the last line is $(tail -n 1 "$tmp/lines" | awk '{ print length($0) }') wide: $(tail -n 1 "$tmp/lines")"
echo "render_progress: ok"
