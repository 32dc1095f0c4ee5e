#!/usr/bin/env bash
# Plays `intro` in a real window under Xvfb: the start-up text, the show's 4:3 frame between black
# bars after a resize, an F12 screenshot, the console on standard output, closing the window.
# Usage: intro_xvfb.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source "$2/tests/scripts/xvfb_helpers.bash"

need_tools Xvfb xdotool import convert identify
[ -x "$build/intro" ] || skip "$build/intro is not built"
enter_show_folder
trap cleanup EXIT
[ -f intro.mod ] || echo "note: no data files in $build/data; the start-up has no volume ramp"

start_xvfb 1024x768x24
start_intro
find_window
echo "window $win at ${win_x},${win_y}, ${win_w}x${win_h}"
[ $((win_w * 3)) -eq $((win_h * 4)) ] || fail "the window opened at ${win_w}x${win_h}, not 4:3"

# The start-up: the DOS listing, the dissolve, the banner: light grey text on black.
text_seen=0
for i in $(seq 15); do
  shoot text.png
  read -r max mean colours < <(region_stats text.png "$win_x" "$win_y" "$win_w" "$win_h")
  if awk -v m="$max" -v c="$colours" 'BEGIN { exit !(m > 0.5 && c <= 4) }'; then
    text_seen=1
    break
  fi
  sleep 0.1
done
[ "$text_seen" = 1 ] || fail "no text in the window during the start-up (max $max, $colours colours)"
echo "start-up text seen (brightest $max, $colours colours)"
# A few more shots while the start-up lasts: one taken mid-dissolve shows a state between frames.
crop_window text.png start-up-0.png
for i in 1 2 3; do
  sleep 0.15
  shoot text.png
  crop_window text.png "start-up-$i.png"
done
start_w=$win_w start_h=$win_h

# Wide window: the picture keeps 4:3 in the middle, black bars left and right.
xdotool windowsize "$win" 1000 500
sleep 0.5
read_geometry
[ "$win_w" = 1000 ] && [ "$win_h" = 500 ] || fail "the window did not take the new size (${win_w}x${win_h})"
area_w=$((win_h * 4 / 3))
area_x=$(((win_w - area_w) / 2))
sleep 3
frame_seen=0
for i in $(seq 6); do
  shoot frame.png
  read -r left _ _ < <(region_stats frame.png "$win_x" "$win_y" $((area_x - 1)) "$win_h")
  read -r right _ _ < <(region_stats frame.png $((win_x + area_x + area_w + 1)) "$win_y" $((area_x - 2)) "$win_h")
  awk -v l="$left" -v r="$right" 'BEGIN { exit !(l == 0 && r == 0) }' || fail "the bars are not black ($left, $right)"
  read -r max mean colours < <(region_stats frame.png $((win_x + area_x)) "$win_y" "$area_w" "$win_h")
  if awk -v m="$mean" -v c="$colours" 'BEGIN { exit !(m > 0.02 && c > 32) }'; then
    frame_seen=1
    break
  fi
  sleep 0.7
done
[ "$frame_seen" = 1 ] || fail "no show frame in the 4:3 area (mean $mean, $colours colours)"
echo "show frame seen in the ${area_w}x${win_h} area (mean $mean, $colours colours), bars black"

# F12 saves what is shown, aspect-correct, into the current folder and names it on standard error.
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key F12
for i in $(seq 50); do
  grep -q "intro-shot-001.png" "$work/stderr.txt" && break
  sleep 0.1
done
grep -q "intro-shot-001.png" "$work/stderr.txt" || fail "no screenshot named on standard error: $(cat "$work/stderr.txt")"
[ -f intro-shot-001.png ] || fail "F12 saved no screenshot"
[ "$(identify -format %wx%h intro-shot-001.png)" = 1600x1200 ] || fail "the screenshot is not 1600x1200"
echo "F12 screenshot saved"

# Closing the window ends the run at once with status 0 (SIGTERM, 143, when python3 is missing).
start=$(now_ms)
if command -v python3 >/dev/null 2>&1; then
  close_window "$win" || fail "could not send the close request"
  expected=0
else
  kill -TERM "$intro_pid"
  expected=143
fi
wait_exit "$intro_pid" 20
echo "ended $(($(now_ms) - start)) ms after the close request, status $exit_status"
[ "$exit_status" = "$expected" ] || fail "exit status $exit_status, expected $expected"

# The start-up shot is exactly what the portable conversion draws at the window's size for one of
# the start-up's frames (the text does not change between most frames; the cursor blinks).
"$build/intro-render" --data . --to 1.3 --size "${start_w}x${start_h}" --frames frames >/dev/null 2>&1 ||
  fail "intro-render could not draw the start-up"
for f in frames/*.png; do
  echo "$(convert "$f" rgb:- | md5sum | cut -d' ' -f1) $(basename "$f")"
done >frames.sums
matched=""
for i in 0 1 2 3; do
  sum=$(convert "start-up-$i.png" rgb:- | md5sum | cut -d' ' -f1)
  matched=$(grep -m1 "^$sum " frames.sums | cut -d' ' -f2)
  [ -n "$matched" ] && break
done
[ -n "$matched" ] || fail "no start-up shot of the window matches any of the start-up's frames"
echo "start-up shot $i of the window equals $matched"

# Standard output is not a terminal here: the console in raw code page 437.
ruler=$(head -c 64 "$work/stdout.txt" | od -An -v -tx1 | tr -d ' \n')
[ "$ruler" = "$(printf 'c4%.0s' $(seq 64))" ] || fail "the console does not start with the 64-byte ruler"
grep -aq $' \xfe Port : 544, IRQ : 7, DMA : 1' "$work/stdout.txt" || fail "no sound card line on the console"
echo "PASS"
