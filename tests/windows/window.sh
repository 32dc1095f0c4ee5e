#!/usr/bin/env bash
# velk-intro's window (intro.exe) under wine64 in a private Xvfb: --help on the standard output
# with status 0, the window 4:3, the show playing, a pause (Space) and an F12 screenshot that is
# byte for byte the Linux renderer's PNG of a frame of the grid, Alt+F4 and the close button
# ending it with status 0, and the CPU it takes at 800x600 (printed; the rule that picks the
# drawing path is in the README). Usage: window.sh LINUX_BUILD WINDOWS_BUILD SOURCE_DIR
set -uo pipefail
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
build=$windows
source "$source_dir/tests/scripts/xvfb_helpers.bash"
wine_run=$source_dir/scripts/wine_run.sh
export WINEPREFIX=${WINEPREFIX:-$windows/wine}
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
need_tools Xvfb xdotool convert
enter_show_folder
trap 'cleanup; "$wineserver" -k 2>/dev/null || true' EXIT

help=$(bash "$wine_run" "$windows/intro.exe" --help)
[ $? = 0 ] || fail "intro.exe --help did not exit with status 0"
grep -q '^usage: intro ' <<<"$help" || fail "intro.exe --help printed no usage line (its name without .exe)"
grep -q 'Ctrl+Break or the console window closed' <<<"$help" || fail "intro.exe --help does not give Windows' exit statuses"
echo "--help: status 0, the usage and Windows' exit statuses"

start_xvfb 1024x768x24
# Wine's server and desktop keep the display they started on: a fresh one for this one.
"$wineserver" -k 2>/dev/null
"$wineserver" -w 2>/dev/null
start_windows_intro() {
  SDL_AUDIODRIVER=dummy bash "$wine_run" "$windows/intro.exe" --data "$windows/data" "$@" \
    >"$work/stdout.txt" 2>"$work/stderr.txt" &
  intro_pid=$!
}

# Plays from 40 s in an 800x600 window; its CPU over 10 s once it plays. The picture is looked
# at about 16 s later, well inside the flame title whatever Wine's start takes (from 60 s it fell
# on the tiles' fade-in at 75.8 s under load, 31 colours).
start_windows_intro --window 800x600 --from 40
find_window
found_ms=$(now_ms)
[ "$win_w" = 800 ] && [ "$win_h" = 600 ] || fail "the window opened at ${win_w}x${win_h}, not 800x600"
sleep 6
# Shot in the flame title (about 66 s), a scene of many colours whatever Wine's pace: ten
# seconds later the tiles fade in, with fewer.
shoot frame.png
read -r max mean colours < <(region_stats frame.png "$win_x" "$win_y" "$win_w" "$win_h")
awk -v m="$mean" -v c="$colours" 'BEGIN { exit !(m > 0.02 && c > 32) }' || fail "no show frame in the window (mean $mean, $colours colours)"
exe=$(pgrep -P "$intro_pid" 2>/dev/null; pgrep -f "$windows/intro.exe" | while read -r p; do
  [ "$(cat "/proc/$p/comm" 2>/dev/null)" = intro.exe ] && echo "$p"; done | tail -n 1)
if [ -n "$exe" ] && [ -r "/proc/$exe/stat" ]; then
  t0=$(awk '{print $14 + $15}' "/proc/$exe/stat")
  sleep 10
  t1=$(awk '{print $14 + $15}' "/proc/$exe/stat")
  echo "CPU at 800x600 under Wine: $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 100 / 10 }') CPU-s a second"
fi
echo "the show plays (mean $mean, $colours colours)"

# Paused, the window holds a frame of the grid; F12 saves it, and it has the very pixels of
# the Linux renderer's picture of that frame (the PNGs are compressed apart). The frame is
# looked for among those of the ten seconds before the pause, as the window's clock had it.
xdotool windowfocus --sync "$win" 2>/dev/null || true
paused_at=$(awk -v a="$found_ms" -v b="$(now_ms)" 'BEGIN { printf "%d", 40 + (b - a) / 1000 }')
xdotool key space
sleep 1
xdotool key F12
for i in $(seq 50); do
  [ -f intro-shot-001.png ] && grep -q "intro-shot-001.png" "$work/stderr.txt" && break
  sleep 0.1
done
[ -f intro-shot-001.png ] || fail "F12 saved no screenshot: $(cat "$work/stderr.txt")"
"$linux/intro-render" --quiet --data "$linux/data" --frames "$work/frames" --size 1600x1200 \
  --from $((paused_at - 10)) --to $((paused_at + 2))
rgb() { convert "$1" rgb:- | sha256sum | cut -d' ' -f1; }
shot=$(rgb intro-shot-001.png)
export -f rgb
match=$(cd "$work/frames" && ls ./*.png | xargs -P 4 -I{} bash -c 'echo "$(rgb {}) {}"' | grep "^$shot " | head -n 1)
[ -n "$match" ] || { cp intro-shot-001.png "${KEEP_SHOT:-/dev/null}" 2>/dev/null;
  fail "the F12 shot is none of the renderer's frames from $((paused_at - 10)) s to $((paused_at + 2)) s"; }
echo "the F12 shot has the pixels of the renderer's ${match##* ./} from $((paused_at - 10)) s"

# Alt+F4 ends it with status 0.
xdotool key alt+F4
wait_exit "$intro_pid" 10
[ "$exit_status" = 0 ] || fail "Alt+F4 ended it with status $exit_status"
intro_pid=
echo "Alt+F4: status 0"

# The close button ends it with status 0.
start_windows_intro --window 640x480
find_window
sleep 2
close_window "$win" || fail "could not ask the window to close"
wait_exit "$intro_pid" 10
[ "$exit_status" = 0 ] || fail "closing the window ended it with status $exit_status"
intro_pid=
echo "closed: status 0"
echo "window: passed"
