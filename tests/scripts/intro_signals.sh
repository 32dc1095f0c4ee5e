#!/usr/bin/env bash
# How `intro` ends: Ctrl+C (SIGINT) mid-show gives 130, SIGTERM in the start-up 143, both at once;
# without a display it says in one line to use intro-render and gives 1.
# Usage: intro_signals.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source "$2/tests/scripts/xvfb_helpers.bash"

need_tools Xvfb xdotool
[ -x "$build/intro" ] || skip "$build/intro is not built"
enter_show_folder
trap cleanup EXIT

# No display at all: nothing on standard output, one line on standard error.
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$build/intro" >"$work/stdout.txt" 2>"$work/stderr.txt"
status=$?
[ "$status" = 1 ] || fail "without a display the status is $status, not 1"
[ "$(wc -l <"$work/stderr.txt")" = 1 ] || fail "without a display standard error is not one line: $(cat "$work/stderr.txt")"
grep -q "intro-render" "$work/stderr.txt" || fail "the no-display message does not name intro-render"
[ ! -s "$work/stdout.txt" ] || fail "without a display something went to standard output"
echo "no display: $(cat "$work/stderr.txt")"

start_xvfb 1024x768x24

# Ctrl+C a few seconds in, in the show's first scene (the music playing).
start_intro
find_window
sleep 3
start=$(now_ms)
kill -INT "$intro_pid"
wait_exit "$intro_pid" 20
echo "SIGINT: ended $(($(now_ms) - start)) ms after the signal, status $exit_status"
[ "$exit_status" = 130 ] || fail "SIGINT gave status $exit_status, not 130"
grep -aq $' \xfe Port : 544, IRQ : 7, DMA : 1' "$work/stdout.txt" || fail "the run stopped by SIGINT never reached the show"

# SIGTERM in the start-up.
start_intro
find_window
start=$(now_ms)
kill -TERM "$intro_pid"
wait_exit "$intro_pid" 20
echo "SIGTERM: ended $(($(now_ms) - start)) ms after the signal, status $exit_status"
[ "$exit_status" = 143 ] || fail "SIGTERM gave status $exit_status, not 143"
echo "PASS"
