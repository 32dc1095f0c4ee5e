#!/usr/bin/env bash
# Plays `intro` under Xvfb for a while and reports the CPU time the intro process used per
# second of wall time (user + system, all its threads), and the threads it runs.
# Usage: scripts/bench_intro_cpu.sh [--window WxH] [--from SECONDS] [BUILD_DIR] [SECONDS] [-- INTRO_OPTIONS]
#   --window WxH   the window's size (intro's --window); the screen is made large enough for it
#   --from S       start measuring S seconds after the window opens (default 2)
#   INTRO_OPTIONS  more options for intro, e.g. -- --from low-res-fire --reduce-flashing
set -euo pipefail

window=800x600
from=2
while [ $# -gt 0 ]; do
  case $1 in
    --window) window=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "bench_intro_cpu: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[[ $window =~ ^([0-9]+)x([0-9]+)$ ]] || { echo "bench_intro_cpu: --window wants WxH, not $window" >&2; exit 2; }
win_w=${BASH_REMATCH[1]} win_h=${BASH_REMATCH[2]}

build=build
seconds=20
if [ $# -gt 0 ] && [ "$1" != -- ]; then build=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" != -- ]; then seconds=$1; shift; fi
[ "${1:-}" = -- ] && shift
intro_options=("$@")
build=$(cd "$build" && pwd)
intro="$build/intro"
[ -x "$intro" ] || { echo "bench_intro_cpu: $intro not found (build the intro target)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "bench_intro_cpu: Xvfb is not installed" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
for name in intro.mod pal.spr ruvo.spr ruvoin.spr text.spr velk.spr; do
  if [ -f "$build/data/$name" ]; then cp "$build/data/$name" "$work"/; fi
done

# A screen with room around the window, as a desktop has: at 5/4 of the window, the size intro
# picks by itself is the window's own when its height is a multiple of 200.
Xvfb -displayfd 3 -screen 0 "$((win_w * 5 / 4))x$((win_h * 5 / 4))x24" -nolisten tcp -noreset 3>"$work/.display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/.display" ] && break; sleep 0.1; done
[ -s "$work/.display" ] || { echo "bench_intro_cpu: Xvfb did not start" >&2; exit 1; }
display=":$(head -1 "$work/.display")"

clock_ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

cd "$work"
DISPLAY=$display SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$intro" --window "$window" "${intro_options[@]}" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do
  DISPLAY=$display xdotool search --onlyvisible --name "VELK studio intro" >/dev/null 2>&1 && break
  sleep 0.1
done
sleep "$from"
ticks0=$(cpu_ticks "$pid")
start_ns=$(date +%s%N)
sleep "$seconds"
if ! kill -0 "$pid" 2>/dev/null; then
  echo "bench_intro_cpu: intro ended before $((from + seconds)) s" >&2
  exit 1
fi
ticks=$(( $(cpu_ticks "$pid") - ticks0 ))
end_ns=$(date +%s%N)
# Each thread's CPU time over the whole run so far, by its id (the first is the main thread).
threads=$(for t in /proc/"$pid"/task/*; do
  printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm")" "$(awk '{print $14 + $15}' "$t/stat")"
done 2>/dev/null | sort -n | awk -v hz="$clock_ticks" '{printf "%s%s %.2f s", sep, $2, $3 / hz; sep=", "}')
kill -INT "$pid"
wait "$pid" || true
pid=""

awk -v t="$ticks" -v hz="$clock_ticks" -v a="$start_ns" -v b="$end_ns" -v w="$window" -v f="$from" 'BEGIN {
  cpu = t / hz; wall = (b - a) / 1e9;
  printf "intro %s, from %s s: %.2f CPU s in %.2f wall s = %.1f%% of one core\n", w, f, cpu, wall, 100 * cpu / wall }'
echo "threads (CPU since the start): $threads"
