#!/usr/bin/env bash
# The show's own flash check at native size over the whole show: the default pictures fail in
# the fire, the reduced-flashing ones pass everywhere with no count above 3 transitions in a
# second by any rule; the mode changes only the pictures: the sound, the machine's records and
# the console are the same bytes in both runs.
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

# A scene's row of the report without the times: name, the four counts, extended, pattern,
# (the mean change,) the verdict.
row() {  # report scene
    grep "^$2 " "$1" | sed -E 's/@ *[0-9.]+//g'
}
[ "$(cat "$tmp/default.status")" = 3 ] || fail "the default show's check ends with status $(cat "$tmp/default.status"), expected 3"
row "$tmp/default.txt" low-res-fire | grep -q 'FAIL:' || fail "the default report does not fail the fire: $(cat "$tmp/default.txt")"
grep -q '^verdict: FAIL' "$tmp/default.txt" || fail "the default report's verdict is not a failure"
# The generated tile: the turning tiles make no transition by the pixel rule, and the fire that
# cycles through its palette stays far below the 36 general and 85 red transitions a second of
# the old tile.
row "$tmp/default.txt" rotating-tiles | awk '$2 != 0 || $3 != 0 { exit 1 }' ||
    fail "the tiles flash by the pixel rule: $(grep '^rotating' "$tmp/default.txt")"
row "$tmp/default.txt" low-res-fire | awk '$2 > 18 || $3 > 18 { exit 1 }' ||
    fail "the fire makes more than 18 transitions a second by the pixel rule: $(grep '^low-res-fire' "$tmp/default.txt")"
[ "$(cat "$tmp/reduced.status")" = 0 ] ||
    fail "the reduced-flashing check ends with status $(cat "$tmp/reduced.status"): $(cat "$tmp/reduced.txt")"
[ "$(tail -n 1 "$tmp/reduced.txt" | cut -d , -f 1)" = "verdict: pass" ] || fail "the reduced report's verdict: $(tail -n 1 "$tmp/reduced.txt")"
# Every scene has its row, passes without a warning, and no count is above 3 transitions a
# second, the extended rule and the pattern rule never met.
scenes="start-up pull-back-reveal wave-curtain close-in inner-zoom flame-title rotating-tiles low-res-fire plasma-tiles particle-burst text-scroller"
for scene in $scenes; do
    row "$tmp/reduced.txt" "$scene" | awk 'NF < 9 || $2 > 3 || $3 > 3 || $4 > 3 || $5 > 3 || $6 != 0 || $7 != 0 || $NF != "pass" { exit 1 }' ||
        fail "with the mode on, $scene: $(grep "^$scene " "$tmp/reduced.txt")"
done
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
row "$tmp/stdout.txt" low-res-fire | grep -q 'FAIL:' || fail "--flash-report - wrote: $(cat "$tmp/stdout.txt")"
echo "render_flash_check: ok"
