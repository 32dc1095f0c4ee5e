#!/usr/bin/env bash
# Plays the start-up and the first scenes of `intro` under Xvfb for a while and reports the
# CPU time the intro process used per second of wall time (user + system, all its threads).
# Usage: scripts/bench_intro_cpu.sh [BUILD_DIR] [SECONDS]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
intro="$build/intro"
[ -x "$intro" ] || { echo "bench_intro_cpu: $intro not found (build the intro target)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "bench_intro_cpu: Xvfb is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
[ -d "$build/data" ] && cp "$build"/data/*.* "$work"/ 2>/dev/null || true

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

clock_ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

cd "$work"
DISPLAY=$display SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$intro" >/dev/null 2>&1 &
pid=$!
start_ns=$(date +%s%N)
sleep "$seconds"
if ! kill -0 "$pid" 2>/dev/null; then
  echo "bench_intro_cpu: intro ended before ${seconds} s" >&2
  exit 1
fi
ticks=$(cpu_ticks "$pid")
end_ns=$(date +%s%N)
kill -INT "$pid"
wait "$pid" || true

awk -v t="$ticks" -v hz="$clock_ticks" -v a="$start_ns" -v b="$end_ns" 'BEGIN {
  cpu = t / hz; wall = (b - a) / 1e9;
  printf "intro: %.2f CPU s in %.2f wall s = %.1f%% of one core\n", cpu, wall, 100 * cpu / wall }'
