#!/usr/bin/env bash
# How `intro` ends and what it survives, as a table of runs: SIGINT gives 130 and SIGTERM 143 in
# every phase (at launch, in the start-up, in the show), within a second, and SIGHUP, SIGQUIT,
# SIGUSR1, SIGUSR2 and SIGALRM 128 + their number; a missing data file is named in one line; standard output
# closed, a console reader that goes away and no sound device (the card still found) leave the show playing, with no
# software GL threads beside it; without a display it says in one line to use intro-render and
# gives 1.
# Usage: intro_signals.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source "$2/tests/scripts/xvfb_helpers.bash"

need_tools Xvfb xdotool convert import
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
# An ALSA that knows no device, whatever the machine has: ALSA's own lines would follow.
: >"$work/no-devices.conf"

# Starts intro with its standard output as `how` says: file, closed, or a FIFO that
# `head -c 10` reads and then leaves. Sets intro_pid (and head_pid).
launch() {
  local how=$1 sound=$2
  local -a env_args=(ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
  if [ "$sound" = none ]; then
    env_args+=(SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH="$work/no-devices.conf")
  else
    env_args+=(SDL_AUDIODRIVER=dummy)
  fi
  rm -f "$work/stdout.txt" "$work/head.txt" "$work/console.fifo"
  case $how in
    file) env "${env_args[@]}" "$build/intro" >"$work/stdout.txt" 2>"$work/stderr.txt" & ;;
    closed) env "${env_args[@]}" "$build/intro" >&- 2>"$work/stderr.txt" & ;;
    reader)
      mkfifo "$work/console.fifo"
      head -c 10 <"$work/console.fifo" >"$work/head.txt" &
      head_pid=$!
      env "${env_args[@]}" "$build/intro" >"$work/console.fifo" 2>"$work/stderr.txt" &
      ;;
  esac
  intro_pid=$!
}

# The window shows more than one colour: it is drawn, not frozen black.
window_is_drawn() {
  shoot "$work/shot.png"
  crop_window "$work/shot.png" "$work/window.png"
  [ "$(convert "$work/window.png" -format %k info:)" -gt 1 ]
}

# name | standard output | sound | when the signal comes | signal | status | data files left out
rows=(
  "SIGINT at launch|file|dummy|launch|INT|130|"
  "SIGTERM in the start-up|file|dummy|window|TERM|143|"
  "SIGINT in the show|file|dummy|show|INT|130|"
  "SIGTERM in the show, standard output closed|closed|dummy|show|TERM|143|"
  "SIGINT after the console reader left|reader|dummy|show|INT|130|"
  "SIGTERM in the show without a sound device|file|none|show|TERM|143|"
  "SIGHUP in the start-up, two data files missing|file|dummy|window|HUP|129|pal.spr text.spr"
  "SIGQUIT in the start-up|file|dummy|window|QUIT|131|"
  "SIGUSR1 in the start-up|file|dummy|window|USR1|138|"
  "SIGUSR2 in the start-up|file|dummy|window|USR2|140|"
  "SIGALRM in the start-up|file|dummy|window|ALRM|142|"
)
mkdir "$work/aside"
for row in "${rows[@]}"; do
  IFS='|' read -r name how sound when sig want left_out <<<"$row"
  for f in $left_out; do mv "$f" aside/; done
  launch "$how" "$sound"
  case $when in
    launch) sleep 0.2 ;;
    window) find_window ;;
    show)
      find_window
      # The start-up's dissolve and banner, into the first scene with its music.
      sleep 4
      kill -0 "$intro_pid" 2>/dev/null || fail "$name: intro ended before the signal: $(cat "$work/stderr.txt")"
      window_is_drawn || fail "$name: the window is not drawn"
      # A GL renderer that was tried and rejected leaves none of its threads behind.
      if cat /proc/"$intro_pid"/task/*/comm 2>/dev/null | grep -q llvmpipe; then
        fail "$name: llvmpipe threads run beside the show"
      fi
      ;;
  esac
  start=$(now_ms)
  kill "-$sig" "$intro_pid"
  wait_exit "$intro_pid" 20
  took=$(($(now_ms) - start))
  echo "$name: status $exit_status, $took ms after the signal"
  [ "$exit_status" = "$want" ] || fail "$name: status $exit_status, not $want"
  # A second is the promise; the margin is for a loaded machine.
  [ "$took" -lt 2500 ] || fail "$name: ended $took ms after the signal"
  case $how in
    file)
      if [ "$when" = show ]; then
        grep -aq 'Reading data files' "$work/stdout.txt" || fail "$name: the console never reached the show"
      fi
      ;;
    reader)
      wait "$head_pid"
      [ "$(wc -c <"$work/head.txt")" = 10 ] || fail "$name: the reader got $(wc -c <"$work/head.txt") bytes, not 10"
      ;;
  esac
  if [ -n "$left_out" ]; then
    [ "$(wc -l <"$work/stderr.txt")" = 1 ] || fail "$name: standard error is not one line: $(cat "$work/stderr.txt")"
    grep -q "^intro: the data folder \. lacks ${left_out// /, }; the show plays without them$" "$work/stderr.txt" ||
      fail "$name: no line names the missing files: $(cat "$work/stderr.txt")"
    for f in $left_out; do mv "aside/$f" .; done
  elif [ "$sound" = dummy ] && [ -s "$work/stderr.txt" ]; then
    fail "$name: standard error is not empty: $(cat "$work/stderr.txt")"
  fi
  if [ "$sound" = none ]; then
    [ "$(wc -l <"$work/stderr.txt")" = 1 ] || fail "$name: standard error is not one line: $(cat "$work/stderr.txt")"
    grep -q "^intro: no sound device" "$work/stderr.txt" || fail "$name: no line says there is no sound device"
    # No device is not no card: the show's timeline stays the one with a card.
    grep -aq $' \xfe Port : 544, IRQ : 7, DMA : 1' "$work/stdout.txt" || fail "$name: the show found no card"
  fi
done
echo "PASS"
