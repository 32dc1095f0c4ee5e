#!/usr/bin/env bash
# The show's own flash check at native size over the whole show: the default pictures fail in
# the fire, the reduced-flashing ones pass everywhere; the mode changes only the pictures: the
# sound, the machine's records and the console are the same bytes in both runs.
# Usage: render_flash_check.sh BUILD_DIR [SOURCE_DIR]
set -euo pipefail

build=$(cd "$1" && pwd)
render="$build/intro-render"
data="$build/data"
source "$(dirname "$0")/test_helpers.bash"
make_tmp

# Both whole-show runs at once; each writes its report and the sound.
run() {  # name [options]
    local status=0
    "$render" --quiet --data "$data" --flash-report "$tmp/$1.txt" --wav "$tmp/$1.wav" --console "$tmp/$1.console" \
        "${@:2}" || status=$?
    echo "$status" >"$tmp/$1.status"
}
run default &
run reduced --reduce-flashing &
wait

[ "$(cat "$tmp/default.status")" = 3 ] || fail "the default show's check ends with status $(cat "$tmp/default.status"), expected 3"
grep -q '^low-res-fire: .*FAIL$' "$tmp/default.txt" || fail "the default report does not fail the fire: $(cat "$tmp/default.txt")"
grep -q '^verdict: FAIL' "$tmp/default.txt" || fail "the default report's verdict is not a failure"
# The generated tile: the turning tiles pass by both rules, and the fire that cycles through its
# palette stays far below the 18 general and 42.5 red flashes a second the old tile gave.
grep -q '^rotating-tiles: .*pass$' "$tmp/default.txt" || fail "the tiles fail: $(grep '^rotating' "$tmp/default.txt")"
if grep '^low-res-fire: ' "$tmp/default.txt" | grep -Eo '(general|red) [0-9.]+' | awk '$2 > 9 { bad = 1 } END { exit !bad }'; then
    fail "the fire flashes more than 9 times a second: $(grep '^low-res-fire' "$tmp/default.txt")"
fi
[ "$(cat "$tmp/reduced.status")" = 0 ] ||
    fail "the reduced-flashing check ends with status $(cat "$tmp/reduced.status"): $(cat "$tmp/reduced.txt")"
[ "$(tail -n 1 "$tmp/reduced.txt" | cut -d , -f 1)" = "verdict: pass" ] || fail "the reduced report's verdict: $(tail -n 1 "$tmp/reduced.txt")"
# Every scene has its line, and none says more than two flashes in a second.
[ "$(grep -c '; pass$' "$tmp/reduced.txt")" = 11 ] || fail "not 11 passing lines: $(cat "$tmp/reduced.txt")"
if grep -Eo '(general|red) [0-9.]+' "$tmp/reduced.txt" | awk '$2 > 2 { bad = 1 } END { exit !bad }'; then
    fail "a scene above two flashes a second with the mode on: $(cat "$tmp/reduced.txt")"
fi
cmp -s "$tmp/default.wav" "$tmp/reduced.wav" || fail "the sound differs with the mode on"
cmp -s "$tmp/default.console" "$tmp/reduced.console" || fail "the console differs with the mode on"

# In the fire: the same machine records, other frames.
part=(--quiet --data "$data" --from 95 --to 95.2 --size native)
"$render" "${part[@]}" --raw "$tmp/default.raw" --frames "$tmp/default-png"
"$render" "${part[@]}" --raw "$tmp/reduced.raw" --frames "$tmp/reduced-png" --reduce-flashing
cmp -s "$tmp/default.raw" "$tmp/reduced.raw" || fail "the machine's records differ with the mode on"
[ "$(ls "$tmp/reduced-png" | wc -l)" = "$(ls "$tmp/default-png" | wc -l)" ] || fail "not as many frames with the mode on"
if diff -rq "$tmp/default-png" "$tmp/reduced-png" >/dev/null; then fail "the fire's frames are the same with the mode on"; fi

# To the standard output, with the same status.
status=0
"$render" --quiet --data "$data" --from low-res-fire --to low-res-fire --flash-report - >"$tmp/stdout.txt" || status=$?
[ "$status" = 3 ] || fail "--flash-report - of the fire ends with status $status"
grep -q '^low-res-fire: .*FAIL$' "$tmp/stdout.txt" || fail "--flash-report - wrote: $(cat "$tmp/stdout.txt")"
echo "render_flash_check: ok"
