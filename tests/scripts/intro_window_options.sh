#!/usr/bin/env bash
# intro's window options under Xvfb with a window manager: --window WxH opens at that size,
# --fullscreen covers the screen (and Esc leaves it), --no-sound plays with no sound card found.
# Usage: intro_window_options.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source "$2/tests/scripts/xvfb_helpers.bash"

need_tools Xvfb xdotool xprop openbox
[ -x "$build/intro" ] || skip "$build/intro is not built"
enter_show_folder
trap cleanup EXIT

start_xvfb 1024x768x24
start_window_manager

# run_intro ARGS...: intro with those arguments, its window found; sets intro_pid. No leak check
# in an AddressSanitizer build, as in start_intro: SDL's libraries leave allocations at exit.
run_intro() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" SDL_AUDIODRIVER=dummy "$build/intro" "$@" \
    >"$work/stdout.txt" 2>"$work/stderr.txt" &
  intro_pid=$!
  find_window
}
stop_intro() {
  kill -INT "$intro_pid"
  wait_exit "$intro_pid" 10
  [ "$exit_status" = 130 ] || fail "intro $*: status $exit_status after SIGINT, not 130: $(tail -n 5 "$work/stderr.txt")"
  intro_pid=""
}
# Waits up to 5 s for the window to take the size W H.
expect_size() {
  local i
  for i in $(seq 50); do
    read_geometry
    [ "$win_w" = "$1" ] && [ "$win_h" = "$2" ] && return 0
    sleep 0.1
  done
  fail "$3: the window is ${win_w}x${win_h}, not $1x$2"
}

run_intro --window 640x480 --no-sound
expect_size 640 480 "--window 640x480"
seen=0
for i in $(seq 100); do
  if grep -aq "Cannot Find Sound Blaster" "$work/stdout.txt"; then seen=1; break; fi
  sleep 0.1
done
[ "$seen" = 1 ] || fail "--no-sound: the start-up found a sound card: $(strings "$work/stdout.txt" | head -n 12)"
stop_intro --window 640x480 --no-sound
echo "--window 640x480 --no-sound: a 640x480 window, no sound card found"

run_intro --fullscreen
expect_size 1024 768 "--fullscreen"
xprop -id "$win" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN || fail "--fullscreen: the window is not full screen"
xdotool key --window "$win" Escape
for i in $(seq 50); do
  read_geometry
  [ "$win_w" -lt 1024 ] && break
  sleep 0.1
done
[ "$win_w" -lt 1024 ] || fail "--fullscreen: Esc did not leave full screen (${win_w}x${win_h})"
[ $((win_w * 3)) -eq $((win_h * 4)) ] || fail "--fullscreen: after Esc the window is ${win_w}x${win_h}, not 4:3"
stop_intro --fullscreen
[ ! -s "$work/stderr.txt" ] || fail "intro said: $(cat "$work/stderr.txt")"
echo "--fullscreen: the whole screen, Esc back to a ${win_w}x${win_h} window"

# --reduce-flashing starts with the mode on; R switches it off and on again while playing.
run_intro --reduce-flashing --window 640x480 --no-sound
expect_line() {
  local i
  for i in $(seq 50); do
    [ "$(grep -ci "reduced flashing $1" "$work/stderr.txt")" -ge "$2" ] && return 0
    sleep 0.1
  done
  fail "--reduce-flashing: no 'reduced flashing $1' after R: $(cat "$work/stderr.txt")"
}
xdotool key --window "$win" r
expect_line off 1
xdotool key --window "$win" r
expect_line on 1
stop_intro --reduce-flashing
echo "--reduce-flashing: R switched it off and on"
