#!/usr/bin/env bash
# Render speed of intro-render as show time / wall time: raw frame records on one core, and
# the MP4 at its default size and rate.
# Usage: scripts/bench_render.sh [BUILD_DIR] [extra intro-render options, e.g. --to 30]
set -euo pipefail

build=${1:-build}
shift || true
render="$build/intro-render"
data="$build/data"
[ -x "$render" ] || { echo "bench_render: no $render (build it first: make build)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

now() { date +%s.%N; }

# The length of what is rendered: the show's end, or --to when given.
show_end=$("$render" --data "$data" --scenes | awk '$1 == "end" { print $NF }')
length=$show_end
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    case ${args[i]} in
        --to) length=$(awk -v a="${args[i + 1]}" -v e="$show_end" 'BEGIN { print (a + 0 < e + 0) ? a : e }') ;;
    esac
done

report() {  # name seconds
    awk -v n="$1" -v w="$2" -v l="$length" 'BEGIN {
        printf "%-32s %8.2f s of show in %7.2f s: %7.1fx real time\n", n, l, w, l / w }'
}

# Raw records, on one core; to /dev/null so that the disk does not set the pace.
one_core=()
command -v taskset >/dev/null && one_core=(taskset -c 0)
start=$(now)
"${one_core[@]}" "$render" --quiet --data "$data" --raw /dev/null "$@"
raw_wall=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
report "raw records (one core)" "$raw_wall"

start=$(now)
"$render" --quiet --data "$data" --out "$tmp/show.mp4" "$@"
mp4_wall=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
report "mp4 1600x1200 at 70.0863 fps" "$mp4_wall"
echo "bench_render: $(nproc) cores; load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
