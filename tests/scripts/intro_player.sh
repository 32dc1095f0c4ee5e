#!/usr/bin/env bash
# The window as a player under Xvfb: --from a scene shows that scene, Space freezes the picture
# and moves it on again, Page Down while paused lands on the next scene's first frame and a seek
# to a moment on the frame shown then (intro-render --from's first frame either way), the help
# overlay never reaches an F12 shot, F12 never replaces a file, --integer-scale draws rows of one
# height. Each shot is taken while paused, once the on-screen display has faded, and compared
# with intro-render's frames near that time, so nothing races.
# Usage: intro_player.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source "$2/tests/scripts/xvfb_helpers.bash"

need_tools Xvfb xdotool import convert identify md5sum awk
[ -x "$build/intro" ] || skip "$build/intro is not built"
[ -f "$build/data/intro.mod" ] || skip "no data files in $build/data"
enter_show_folder
trap cleanup EXIT
start_xvfb 1024x768x24

# The scene starts in seconds, as intro-render lists them.
"$build/intro-render" --data . --scenes >scenes.txt || fail "intro-render --scenes failed"
scene_start() { awk -v n="$1" '$2 == n { print $3 }' scenes.txt; }
plasma=$(scene_start plasma-tiles)
burst=$(scene_start particle-burst)
[ -n "$plasma" ] && [ -n "$burst" ] || fail "no scene times in: $(cat scenes.txt)"

# run_player ARGS...: intro with those arguments, its window found and focused.
run_player() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=dummy "$build/intro" "$@" \
    >"$work/stdout.txt" 2>"$work/stderr.txt" &
  intro_pid=$!
  find_window
  xdotool windowfocus --sync "$win" 2>/dev/null || true
}
stop_player() {
  kill -INT "$intro_pid"
  wait_exit "$intro_pid" 10
  intro_pid=""
}
press() { xdotool key --window "$win" "$@"; }
# The on-screen display of a pause or a seek fades out 1.5 s after it, by 1.8 s.
osd_gone() { sleep 2; }
sum_of() { convert "$1" rgb:- | md5sum | cut -d' ' -f1; }
# The window's part of the screen, or of a given region (x y w h) of the window.
shot_window() {
  shoot screen.png
  convert screen.png -crop "${4:-$win_w}x${5:-$win_h}+$((win_x + ${2:-0}))+$((win_y + ${3:-0}))" +repage "$1"
}
# frame_sums NAME FROM TO SIZE: intro-render's frames at every refresh from FROM (seconds or a
# scene) to TO seconds, drawn at SIZE, as "sum file" lines in NAME.sums; NAME-first.sums holds
# the first frame's line alone.
frame_sums() {
  rm -rf "$1" && "$build/intro-render" --data . --from "$2" --to "$3" --size "$4" --frames "$1" >/dev/null 2>&1 ||
    fail "intro-render could not draw $2..$3 at $4"
  for f in "$1"/*.png; do echo "$(sum_of "$f") $(basename "$f")"; done >"$1.sums"
  head -n 1 "$1.sums" >"$1-first.sums"
}
# expect_frame PNG NAME WHAT: the PNG is one of the frames in NAME.sums.
expect_frame() {
  local match
  match=$(grep -m1 "^$(sum_of "$1") " "$2.sums" | cut -d' ' -f2)
  [ -n "$match" ] || fail "$3: the window shows none of intro-render's frames near that time"
  echo "$3: the window shows intro-render's $2/$match"
}
# expect_frame_soon PNG NAME WHAT: waits (up to 30 s, for a slow build) until a shot of the
# window, kept as PNG, is one of the frames in NAME.sums.
expect_frame_soon() {
  local i
  for i in $(seq 150); do
    shot_window "$1"
    grep -q "^$(sum_of "$1") " "$2.sums" && break
    sleep 0.2
  done
  expect_frame "$1" "$2" "$3"
}
# Waits until the window shows something other than the start-up screen it opened with.
wait_for_show() {
  local first i
  shot_window first.png
  first=$(sum_of first.png)
  for i in $(seq 100); do
    sleep 0.1
    shot_window now.png
    [ "$(sum_of now.png)" != "$first" ] && return 0
  done
  fail "the window still shows its first screen after 10 s"
}

# --from plasma-tiles: the plasma, paused and compared with the frames of its first seconds.
run_player --window 640x480 --from plasma-tiles
wait_for_show
sleep 0.5
press space
osd_gone
shot_window paused-1.png
sleep 1
shot_window paused-2.png
[ "$(sum_of paused-1.png)" = "$(sum_of paused-2.png)" ] || fail "Space did not freeze the picture"
frame_sums plasma plasma-tiles "$(awk -v t="$plasma" 'BEGIN { printf "%.3f", t + 6 }')" 640x480
expect_frame paused-1.png plasma "--from plasma-tiles, paused"

# Space again: the picture moves on.
press space
sleep 1
shot_window playing.png
[ "$(sum_of playing.png)" != "$(sum_of paused-1.png)" ] || fail "Space again did not move the picture on"
echo "Space froze the picture and Space again moved it on"

# Page Down while paused: the particle burst's first frame.
press space
osd_gone
frame_sums burst particle-burst "$(awk -v t="$burst" 'BEGIN { printf "%.3f", t + 0.5 }')" 640x480
press Next
expect_frame_soon burst.png burst-first "Page Down while paused"
sleep 1
shot_window burst-later.png
[ "$(sum_of burst.png)" = "$(sum_of burst-later.png)" ] || fail "the show did not stay paused after Page Down"

# The help overlay shows in the window and never in an F12 shot.
press h
sleep 0.5
shot_window help.png
[ "$(sum_of help.png)" != "$(sum_of burst.png)" ] || fail "H showed no overlay"
press F12
for i in $(seq 50); do
  grep -q "intro-shot-001.png" "$work/stderr.txt" && break
  sleep 0.1
done
[ -f intro-shot-001.png ] || fail "F12 saved no screenshot: $(cat "$work/stderr.txt")"
frame_sums burst-big particle-burst "$(awk -v t="$burst" 'BEGIN { printf "%.3f", t + 0.5 }')" 1600x1200
expect_frame intro-shot-001.png burst-big "the F12 shot under the help overlay"
# With every name taken F12 says so in one line and replaces none of the files.
for n in $(seq 2 999); do echo "mine $n" >"$(printf 'intro-shot-%03d.png' "$n")"; done
before=$(cat intro-shot-*.png | md5sum)
press F12
for i in $(seq 50); do
  grep -q "are all taken" "$work/stderr.txt" && break
  sleep 0.1
done
grep -q '^intro: cannot save a screenshot: intro-shot-001.png to intro-shot-999.png are all taken$' "$work/stderr.txt" ||
  fail "F12 with every name taken: $(cat "$work/stderr.txt")"
[ "$(cat intro-shot-*.png | md5sum)" = "$before" ] && [ -z "$(ls -A | grep '^\.intro-shot')" ] ||
  fail "F12 with every name taken changed a file or left one"
rm intro-shot-*.png

# Paused, Home and seven steps of 5 s: 0:35, between the instants of 34.99971 s and 35.01397 s;
# the window shows the first of them, the frame intro-render --from 35 begins with.
press h Home
frame_sums moment 35 35.1 640x480
press Right Right Right Right Right Right Right
expect_frame_soon moment.png moment-first "a seek to 0:35 while paused"
stop_player

# --integer-scale in a 1000x700 window: 3 window rows a screen row, 800x600 in the middle.
run_player --window 1000x700 --integer-scale --from plasma-tiles
wait_for_show
sleep 0.5
press space
osd_gone
shot_window scaled.png 100 50 800 600
frame_sums plasma-800 plasma-tiles "$(awk -v t="$plasma" 'BEGIN { printf "%.3f", t + 6 }')" 800x600
expect_frame scaled.png plasma-800 "--integer-scale"
read -r max _ _ < <(region_stats screen.png "$win_x" "$win_y" "$win_w" 50)
[ "$max" = 0 ] || fail "--integer-scale: the band above the picture is not black"
stop_player

# Near the end: without --loop the show ends there (status 0); with it, it plays again from
# --from for as long as the window stays open.
end=$(awk '/end of the show/ { print $NF }' scenes.txt)
near_end=$(awk -v t="$end" 'BEGIN { printf "%.3f", t - 0.3 }')
run_player --window 320x240 --from "$near_end"
wait_exit "$intro_pid" 60
[ "$exit_status" = 0 ] || fail "--from $near_end: status $exit_status at the end, not 0"
intro_pid=""
run_player --window 320x240 --from "$near_end" --loop
sleep 3
kill -0 "$intro_pid" 2>/dev/null || fail "--loop: the window closed at the end of the show"
stop_player
[ "$exit_status" = 130 ] || fail "--loop: status $exit_status after SIGINT, not 130"
echo "--loop plays the end again until stopped; without it the show ends with status 0"
echo "intro as a player: all checks passed"
