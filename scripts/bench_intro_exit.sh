#!/usr/bin/env bash
# How soon intro's process ends after q, a close request from the window manager's button
# (WM_DELETE_WINDOW) and Alt+F4, in a private Xvfb with SDL's dummy audio: each way RUNS times
# (5 by default) in the middle of the show, the median and the slowest in ms, and whether the
# console's last lines were written. With openbox installed, Alt+F4 goes through it as on a
# desktop; without, it reaches the window as a key.
# Usage: scripts/bench_intro_exit.sh [BUILD_DIR] [RUNS]
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
source "$(dirname "$0")/../tests/scripts/xvfb_helpers.bash"
need_tools Xvfb xdotool python3
[ -x "$build/intro" ] || fail "$build/intro is not built"
enter_show_folder
trap cleanup EXIT
start_xvfb 1024x768x24
if command -v openbox >/dev/null && command -v xprop >/dev/null; then start_window_manager; fi

# ms from the request to the process's end, for one way of asking.
one_exit() {
  local how=$1 start
  start_intro
  find_window
  # Into the show: the start-up console has printed its last line.
  for _ in $(seq 100); do
    grep -aq 'Reading data files' "$work/stdout.txt" && break
    sleep 0.1
  done
  sleep 2
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" 2>/dev/null
  start=$(now_ms)
  case $how in
    q) xdotool key --window "$win" q ;;
    close) close_window "$win" ;;
    alt-f4) xdotool key alt+F4 ;;
  esac
  wait_exit "$intro_pid" 10
  intro_pid=""
  local console=kept
  grep -aq 'Reading data files' "$work/stdout.txt" || console=lost
  echo $(($(now_ms) - start)) "$exit_status" "$console"
}

for how in q close alt-f4; do
  times=()
  for i in $(seq "$runs"); do
    read -r ms status console < <(one_exit "$how")
    [ "$status" = 0 ] || fail "$how: status $status, not 0"
    [ "$console" = kept ] || fail "$how: the console's lines were not written"
    times+=("$ms")
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  median=$(echo "$sorted" | sed -n "$(((runs + 1) / 2))p")
  echo "$how: median $median ms, slowest $(echo "$sorted" | tail -1) ms (${times[*]})"
done
