#!/usr/bin/env bash
# The window's newer keys and mouse under Xvfb, and the volume it remembers: the state file
# under XDG_STATE_HOME follows the volume keys, m and the wheel, is read at the next start
# (--volume wins over it), and a damaged file or a state folder that cannot be made is let go
# without a word; a click pauses and a double-click toggles full screen with the pause as it
# was; "." steps a frame on and "," back to the same picture; the on-screen display is never
# in an F12 shot; q and Alt+F4 quit with status 0; a key the player does not take shortens
# the finale; --integer-scale takes 4 rows a screen row in the default window of a 1280x1024
# desktop (1066x800).
# Usage: intro_keys.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source "$2/tests/scripts/xvfb_helpers.bash"

need_tools Xvfb xdotool xprop openbox import convert md5sum
[ -x "$build/intro" ] || skip "$build/intro is not built"
[ -f "$build/data/intro.mod" ] || skip "no data files in $build/data"
enter_show_folder
trap cleanup EXIT
start_xvfb 1600x1200x24
start_window_manager
state="$XDG_STATE_HOME/velk-intro/player"

run_player() {
  # The desktop libraries SDL loads (D-Bus) keep allocations to their exit: not ours to report.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=dummy "$build/intro" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt" &
  intro_pid=$!
  find_window
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  # Into the show, where every key is the player's to take.
  for _ in $(seq 100); do
    grep -aq 'Reading data files' "$work/stdout.txt" && break
    sleep 0.1
  done
  sleep 1.5
}
press() { xdotool key --window "$win" "$@"; sleep 0.3; }
mouse() { xdotool mousemove --window "$win" 60 60 click "$@"; sleep 0.3; }
quit_with() {
  press "$1"
  wait_exit "$intro_pid" 10
  intro_pid=""
  [ "$exit_status" = 0 ] || fail "$1: status $exit_status, not 0"
  [ ! -s "$work/stderr.txt" ] || fail "$2: intro said: $(cat "$work/stderr.txt")"
}
expect_state() {
  [ "$(cat "$state" 2>/dev/null)" = "$(printf 'volume %s\nmuted %s' "$1" "$2")" ] ||
    fail "$3: the state file holds '$(cat "$state" 2>/dev/null)', not volume $1, muted $2"
}
sum_of() { convert "$1" rgb:- | md5sum | cut -d' ' -f1; }
shot_window() {
  shoot "$work/screen.png"
  read_geometry
  convert "$work/screen.png" -crop "${win_w}x${win_h}+${win_x}+${win_y}" +repage "$1"
}
osd_gone() { sleep 2; }

# No file yet: the volume starts at 100; the keys, m and the wheel are written down as they go.
run_player --window 640x480
press Down
press minus
expect_state 80 0 "Down and -"
press m
expect_state 80 1 "m"
mouse 4
expect_state 90 0 "the wheel"
quit_with q "q"
echo "the volume keys, m and the wheel are remembered; q ends with status 0"

# The next start takes it up; --volume wins over it.
run_player --window 640x480
press Down
expect_state 80 0 "the next start"
quit_with alt+F4 "Alt+F4"
run_player --window 640x480 --volume 50
press Up
expect_state 60 0 "--volume 50"
quit_with q "--volume"
echo "the next start recalls the volume, --volume wins over it; Alt+F4 ends with status 0"

# A damaged file is the defaults; a state folder that cannot be made stops nothing.
printf 'volume loud\n' >"$state"
run_player --window 640x480
press Down
expect_state 90 0 "a damaged file"
quit_with q "a damaged file"
saved=$XDG_STATE_HOME
export XDG_STATE_HOME="$work/a-file"
: >"$XDG_STATE_HOME"
run_player --window 640x480
press Down
quit_with q "a state folder in the way of a file"
export XDG_STATE_HOME=$saved
echo "a damaged file and a folder that cannot be made are let go without a word"

# A click pauses; a double-click switches full screen and leaves the pause as it was.
run_player --window 640x480 --from plasma-tiles
mouse 1
osd_gone
shot_window paused-1.png
sleep 0.5
shot_window paused-2.png
[ "$(sum_of paused-1.png)" = "$(sum_of paused-2.png)" ] || fail "a click did not pause"
mouse --repeat 2 --delay 60 1
osd_gone
read_geometry
[ "$win_w" = 1600 ] && [ "$win_h" = 1200 ] || fail "a double-click did not go full screen (${win_w}x${win_h})"
shot_window full-1.png
sleep 0.5
shot_window full-2.png
[ "$(sum_of full-1.png)" = "$(sum_of full-2.png)" ] || fail "a double-click did not keep the pause"
press f
echo "a click pauses, a double-click goes full screen and keeps the pause"

# Paused, "." shows the next frame and "," the one before it again; the display is never in F12.
osd_gone
shot_window frame-a.png
press period
osd_gone
shot_window frame-b.png
[ "$(sum_of frame-a.png)" != "$(sum_of frame-b.png)" ] || fail "\".\" did not step a frame on"
press comma
osd_gone
shot_window frame-c.png
[ "$(sum_of frame-a.png)" = "$(sum_of frame-c.png)" ] || fail "\",\" did not step back to the frame before"
# F12 with nothing over the picture, then with a notice and with the help over it: one picture.
f12() {
  press F12
  for _ in $(seq 50); do
    [ -f "$1" ] && break
    sleep 0.1
  done
  [ -f "$1" ] || fail "F12 saved no $1"
}
f12 intro-shot-001.png
press m
f12 intro-shot-002.png
press m
press h
f12 intro-shot-003.png
press h
cmp -s intro-shot-001.png intro-shot-002.png || fail "the notice reached an F12 shot"
cmp -s intro-shot-001.png intro-shot-003.png || fail "the help reached an F12 shot"
: >"$work/stderr.txt"
quit_with q "the frame steps"
echo "\".\" steps a frame on, \",\" back; F12 shots have neither the notice nor the help"

# A key the player does not take goes to the show: pressed in the scene before the finale, it
# ends the finale at once (the show then ends at 134.9 s, not 142.6 s). The key lands at
# 130..131.5 s, so the window closes within 5 s of it with the key and 11 s without.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=dummy "$build/intro" --from 130 \
  >"$work/stdout.txt" 2>"$work/stderr.txt" &
intro_pid=$!
find_window
xdotool windowfocus --sync "$win" 2>/dev/null || true
sleep 1
press x
wait_exit "$intro_pid" 8
intro_pid=""
[ "$exit_status" = 0 ] || fail "the show ended by a key: status $exit_status, not 0"
echo "a key the player does not take reaches the show and shortens its finale"

# The default window of a 1280x1024 desktop, 1066x800: 4 rows a screen row fill it.
run_player --integer-scale --window 1066x800 --from plasma-tiles
press space
osd_gone
shoot "$work/screen.png"
read_geometry
read -r max _ _ < <(region_stats "$work/screen.png" "$((win_x + 100))" "$win_y" 400 40)
awk -v m="$max" 'BEGIN { exit !(m > 0) }' || fail "--integer-scale in a 1066x800 window left a band above the picture"
quit_with q "--integer-scale"
echo "--integer-scale fills a 1066x800 window"
echo "intro's keys, mouse and remembered volume: all checks passed"
