#!/usr/bin/env bash
# velk-intro's window (intro.exe) under wine64 in a private Xvfb: --help on the standard output
# with status 0, the window at its size, the show playing, the console text on the standard
# output as the renderer writes it, the player's keys (the window, then its F12 shot, byte for
# byte the Linux renderer's picture of the frame the keys land on), a notice that shows and
# fades, the help overlay on the screen and never in a shot, the volume remembered under
# %LOCALAPPDATA%, full screen, and q, Alt+F4 and the close button ending it with status 0; the
# CPU it takes at 800x600 is printed (the rule that picks the drawing path is in the README).
# Every wait is for something to happen, with a limit for a loaded machine, not a fixed time.
# Usage: window.sh LINUX_BUILD WINDOWS_BUILD SOURCE_DIR
set -uo pipefail
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
build=$windows
source "$source_dir/tests/scripts/xvfb_helpers.bash"
wine_run=$source_dir/scripts/wine_run.sh
export WINEPREFIX=${WINEPREFIX:-$windows/wine}
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
need_tools Xvfb xdotool import convert md5sum
enter_show_folder
trap 'cleanup; "$wineserver" -k 2>/dev/null || true' EXIT
window_wait_s=120  # Wine's start under load

help=$(bash "$wine_run" "$windows/intro.exe" --help)
[ $? = 0 ] || fail "intro.exe --help did not exit with status 0"
grep -q '^usage: intro ' <<<"$help" || fail "intro.exe --help printed no usage line (its name without .exe)"
grep -q 'Ctrl+Break or the console window closed' <<<"$help" || fail "intro.exe --help does not give Windows' exit statuses"
grep -q '%LOCALAPPDATA%' <<<"$help" || fail "intro.exe --help does not say where the volume is kept"
echo "--help: status 0, the usage, Windows' exit statuses and state folder"

start_xvfb 1024x768x24
# Wine's server and desktop keep the display they started on: a fresh one for this one.
"$wineserver" -k 2>/dev/null
"$wineserver" -w 2>/dev/null
start_windows_intro() {
  SDL_AUDIODRIVER=dummy bash "$wine_run" "$windows/intro.exe" --data "$windows/data" "$@" \
    >"$work/stdout.txt" 2>"$work/stderr.txt" &
  intro_pid=$!
}
sum_of() { convert "$1" rgb:- | md5sum | cut -d' ' -f1; }
shot_window() { shoot "$work/screen.png" && crop_window "$work/screen.png" "$1"; }
# Waits up to 2 minutes until the window shows a frame of the show (not the black or the text
# screen it opens with).
wait_for_show() {
  local max mean colours
  for _ in $(seq 240); do
    shoot "$work/screen.png"
    read -r max mean colours < <(region_stats "$work/screen.png" "$win_x" "$win_y" "$win_w" "$win_h")
    awk -v m="$mean" -v c="$colours" 'BEGIN { exit !(m > 0.02 && c > 32) }' && return 0
    sleep 0.5
  done
  fail "no show frame in the window after 2 minutes (mean $mean, $colours colours)"
}
# Waits up to 2 minutes for a line of the window's standard error.
wait_for_line() {
  for _ in $(seq 600); do
    grep -q "$1" "$work/stderr.txt" && return 0
    kill -0 "$intro_pid" 2>/dev/null || fail "intro.exe ended: $(cat "$work/stderr.txt")"
    sleep 0.2
  done
  fail "$2: intro.exe did not say '$1' in 2 minutes: $(cat "$work/stderr.txt")"
}
# The Linux renderer's first frames from a time (its --from), at the size of F12 shots and at
# the window's 640x480, as "sum file" lines in NAME.sums and NAME-640.sums.
frame_sums() {  # frame_sums NAME FROM TO
  local size suffix
  for size in 1600x1200 640x480; do
    suffix=$([ "$size" = 640x480 ] && echo -640)
    "$linux/intro-render" --quiet --data "$linux/data" --frames "$work/$1$suffix" --size "$size" --from "$2" --to "$3" ||
      fail "intro-render could not draw $2..$3"
    for f in "$work/$1$suffix"/*.png; do echo "$(sum_of "$f") $(basename "$f")"; done >"$work/$1$suffix.sums"
  done
}
# expect_shot KEYS... -- NAME LINE WHAT: the keys; once the window shows the frame on LINE of
# NAME-640.sums (a seek lands, the on-screen display fades: up to 2 minutes), s saves a shot
# with the pixels of that frame at 1600x1200.
shots=0
expect_shot() {
  local keys=() name line what want frame shown
  while [ "$1" != -- ]; do keys+=("$1") && shift; done
  shift
  name=$1 line=$2 what=$3
  [ ${#keys[@]} = 0 ] || xdotool key "${keys[@]}"
  read -r shown frame < <(sed -n "${line}p" "$work/$name-640.sums")
  for _ in $(seq 240); do
    shot_window "$work/window.png"
    [ "$(sum_of "$work/window.png")" = "$shown" ] && break
    sleep 0.5
  done
  [ "$(sum_of "$work/window.png")" = "$shown" ] || { cp "$work/window.png" "${KEEP_SHOT:-/dev/null}" 2>/dev/null;
    fail "$what: the window does not show the renderer's $name-640/$frame"; }
  shots=$((shots + 1))
  xdotool key s
  wait_for_line "screenshot saved as $(printf 'intro-shot-%03d.png' "$shots")" "$what"
  read -r want frame < <(sed -n "${line}p" "$work/$name.sums")
  [ "$(sum_of "$(printf 'intro-shot-%03d.png' "$shots")")" = "$want" ] ||
    fail "$what: the window shows the renderer's frame, but its shot is not the renderer's $name/$frame"
  echo "$what: the window and its shot show the renderer's $name/$frame"
}

# Plays from 40 s in an 800x600 window, looked at as soon as it opens, in the flame title (to
# 75.2 s) whatever Wine's start takes; its CPU over 10 s once it plays.
start_windows_intro --window 800x600 --from 40
find_window
[ "$win_w" = 800 ] && [ "$win_h" = 600 ] || fail "the window opened at ${win_w}x${win_h}, not 800x600"
wait_for_show
echo "the show plays"
exe=$(pgrep -f "$windows/intro.exe" | while read -r p; do
  [ "$(cat "/proc/$p/comm" 2>/dev/null)" = intro.exe ] && echo "$p"; done | tail -n 1)
if [ -n "$exe" ] && [ -r "/proc/$exe/stat" ]; then
  t0=$(awk '{print $14 + $15}' "/proc/$exe/stat")
  sleep 10
  t1=$(awk '{print $14 + $15}' "/proc/$exe/stat")
  echo "CPU at 800x600 under Wine: $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 100 / 10 }') CPU-s a second"
fi
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key alt+F4
wait_exit "$intro_pid" 30
[ "$exit_status" = 0 ] || fail "Alt+F4 ended it with status $exit_status"
intro_pid=
echo "Alt+F4: status 0"

# The player: from the flame title (40 s long, so a slow start still finds it playing) Space
# pauses and Page Down lands on the rotating tiles' first frame; "." steps on a frame and ","
# back; Home and Right land on the frame shown at 5 s; 5 on the one at half the show; F12 and s
# both save. The help shows in the window and never in a shot. Down, Up and m are remembered;
# f and F11 switch full screen; q quits.
frame_sums tiles rotating-tiles 75.26
frame_sums five 5 5.02
half=$("$linux/intro-render" --data "$linux/data" --scenes | awk '/end of the show/ { printf "%.6f", $NF / 2 }')
frame_sums half "$half" "$(awk -v t="$half" 'BEGIN { printf "%.6f", t + 0.02 }')"
state=$(bash "$wine_run" cmd.exe /c echo %LOCALAPPDATA% | tr -d '\r')
state=$(bash "$wine_run" winepath.exe -u "$state\\velk-intro\\player" 2>/dev/null | tr -d '\r')
[ -n "$state" ] || fail "no Unix path for %LOCALAPPDATA%"
rm -f "$state" intro-shot-*.png
start_windows_intro --window 640x480 --from flame-title
find_window
xdotool windowfocus --sync "$win" 2>/dev/null || true
wait_for_show
xdotool key space
expect_shot Next -- tiles 1 "Space, Page Down"
expect_shot period -- tiles 2 "."
expect_shot comma -- tiles 1 ","
# The window shows that frame alone now. A volume key puts its notice over it for 1.5 s (under
# load the key is pressed again until a shot catches it, Down and Up in turn, so the volume ends
# where it began), and the notice fades; then the help comes over the same picture.
paused=$(sed -n 1p "$work/tiles-640.sums" | cut -d' ' -f1)
seen=
for key in Down Up Down Up Down Up Down Up Down Up; do
  xdotool key "$key"
  shot_window "$work/notice.png"
  [ "$(sum_of "$work/notice.png")" != "$paused" ] && seen=$key && break
done
[ -n "$seen" ] || fail "a volume key showed no notice in the window"
[ "$seen" = Up ] || xdotool key Up
for _ in $(seq 240); do
  shot_window "$work/faded.png"
  [ "$(sum_of "$work/faded.png")" = "$paused" ] && break
  sleep 0.5
done
[ "$(sum_of "$work/faded.png")" = "$paused" ] || fail "the notice did not fade from the window"
echo "a volume key's notice shows over the picture and fades"
xdotool key h
for _ in $(seq 120); do
  shot_window "$work/help.png"
  [ "$(sum_of "$work/help.png")" != "$paused" ] && break
  sleep 0.5
done
[ "$(sum_of "$work/help.png")" != "$paused" ] || fail "h showed no help in the window"
shots=$((shots + 1))
xdotool key F12
wait_for_line "screenshot saved as $(printf 'intro-shot-%03d.png' "$shots")" "F12"
cmp -s intro-shot-001.png "$(printf 'intro-shot-%03d.png' "$shots")" || fail "the help reached an F12 shot"
echo "h shows the help in the window; F12 saves the picture without it"
xdotool key h
expect_shot Home Right -- five 1 "Home, Right"
expect_shot 5 -- half 1 "5"
xdotool key Down Down Up m
for _ in $(seq 120); do
  [ "$(cat "$state" 2>/dev/null)" = "$(printf 'volume 90\nmuted 1')" ] && break
  sleep 0.5
done
[ "$(cat "$state" 2>/dev/null)" = "$(printf 'volume 90\nmuted 1')" ] ||
  fail "Down, Down, Up, m: %LOCALAPPDATA%\\velk-intro\\player holds '$(cat "$state" 2>/dev/null)'"
echo "the volume and mute are kept in %LOCALAPPDATA%\\velk-intro\\player"
# f and F11 switch full screen (the whole 1024x768 screen) and back.
wait_size() {  # wait_size WxH KEY
  for _ in $(seq 120); do
    read_geometry
    [ "${win_w}x${win_h}" = "$1" ] && return 0
    sleep 0.5
  done
  fail "$2: the window is ${win_w}x${win_h}, not $1"
}
xdotool key f
wait_size 1024x768 f
xdotool key F11
wait_size 640x480 F11
echo "f and F11 switch full screen on and off"
xdotool key q
wait_exit "$intro_pid" 30
[ "$exit_status" = 0 ] || fail "q ended it with status $exit_status"
intro_pid=
rm -f "$state"
echo "q: status 0"

# Started from a folder without data files and without --data, it finds those beside it. From
# the start, the console text reaches the standard output as the Linux renderer's --console has
# it, byte for byte (no CR added); then the close button ends it with status 0.
"$linux/intro-render" --quiet --data "$linux/data" --console "$work/console.txt" --to 60
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && exec env SDL_AUDIODRIVER=dummy bash "$wine_run" "$windows/intro.exe" --window 640x480 \
  >"$work/stdout.txt" 2>"$work/stderr.txt") &
intro_pid=$!
find_window
for _ in $(seq 600); do
  grep -aq 'Reading data files' "$work/stdout.txt" && break
  sleep 0.2
done
grep -aq 'Reading data files' "$work/stdout.txt" && cmp -s -n "$(stat -c %s "$work/stdout.txt")" "$work/stdout.txt" "$work/console.txt" ||
  fail "the console text did not reach the standard output as the renderer writes it: $(head -c 300 "$work/stdout.txt")"
echo "the console text reaches the standard output as the renderer writes it"
close_window "$win" || fail "could not ask the window to close"
wait_exit "$intro_pid" 30
[ "$exit_status" = 0 ] || fail "closing the window ended it with status $exit_status"
intro_pid=
echo "closed: status 0"
echo "window: passed"
