#!/usr/bin/env bash
# Render speed of intro-render as show time / wall time: raw frame records on one core; the
# MP4 at its default size and rate; and, in the same run, the MP4 of a five-second sample
# against one ffmpeg encoding the very same frames from a raw file with all the threads it
# wants: RGB frames as intro-render once fed it (ffmpeg converts them), and yuv420p frames
# (the conversion done before the clock starts).
# With --flash, instead: the cost of reduced flashing, as the wall time of native frames
# (--frames DIR --size native) and of the flash check alone (--flash-report FILE), each with and
# without --reduce-flashing, the four commands taken in turn ROUNDS times (default 3), their
# medians and the ratio of the mode's to the default's.
# Usage: scripts/bench_render.sh [BUILD_DIR] [--cores LIST] [--flash [ROUNDS]] [extra intro-render options, e.g. --to 30]
#   --cores LIST    run the timed commands under taskset -c LIST (e.g. 0,1 for two cores)
#   SAMPLE_FROM, SAMPLE_TO (environment): the sample, default 105..110 s (the plasma, among
#                   the costliest seconds to encode); its raw frames take 3 GB of temporary disk
set -euo pipefail

build=${1:-build}
shift || true
cores=()
if [ "${1:-}" = --cores ]; then
    command -v taskset >/dev/null || { echo "bench_render: --cores needs taskset" >&2; exit 1; }
    cores=(taskset -c "$2")
    shift 2
fi
flash_rounds=0
if [ "${1:-}" = --flash ]; then
    flash_rounds=3
    shift
    if [[ ${1:-} =~ ^[0-9]+$ ]]; then flash_rounds=$1; shift; fi
    [ "$flash_rounds" -gt 0 ] || { echo "bench_render: --flash wants at least one round" >&2; exit 2; }
fi
render="$build/intro-render"
data="$build/data"
[ -x "$render" ] || { echo "bench_render: no $render (build it first: make build)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sample_from=${SAMPLE_FROM:-105}
sample_to=${SAMPLE_TO:-110}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { print b - a }'; }

# The length of what is rendered: the show's end, or --to when given.
show_end=$("$render" --data "$data" --scenes | awk '$1 == "end" { print $NF }')
length=$show_end
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    case ${args[i]} in
        --to) length=$(awk -v a="${args[i + 1]}" -v e="$show_end" 'BEGIN { print (a + 0 < e + 0) ? a : e }') ;;
    esac
done

report() {  # name seconds-of-show wall
    awk -v n="$1" -v l="$2" -v w="$3" 'BEGIN {
        printf "%-40s %8.2f s of show in %7.2f s: %7.2fx real time\n", n, l, w, l / w }'
}

if [ "$flash_rounds" -gt 0 ]; then
    declare -A walls
    for ((round = 0; round < flash_rounds; round++)); do
        for what in frames report; do
            for mode in default reduced; do
                command=("$render" --quiet --data "$data")
                [ "$what" = frames ] && command+=(--frames "$tmp/frames" --size native)
                [ "$what" = report ] && command+=(--flash-report "$tmp/report.txt")
                [ "$mode" = reduced ] && command+=(--reduce-flashing)
                rm -rf "$tmp/frames"
                start=$(now)
                # The report's status is 3 when a scene fails, which is a result here.
                "${cores[@]}" "${command[@]}" "$@" || [ $? = 3 ]
                walls[$what.$mode]+="$(since "$start") "
            done
        done
    done
    median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
    for what in frames report; do
        d=$(median <<<"${walls[$what.default]}") r=$(median <<<"${walls[$what.reduced]}")
        label="native frames"
        [ "$what" = report ] && label="--flash-report"
        awk -v n="$label" -v l="$length" -v d="$d" -v r="$r" -v k="$flash_rounds" 'BEGIN {
            printf "%-16s %8.2f s of show: default %7.2f s, reduced flashing %7.2f s (%.2fx), medians of %d\n", n, l, d, r, r / d, k }'
    done
    echo "bench_render: $("${cores[@]}" nproc) of $(nproc --all) cores usable; load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
    exit 0
fi

# Raw records, on one core; to /dev/null so that the disk does not set the pace.
one_core=()
command -v taskset >/dev/null && one_core=(taskset -c 0)
start=$(now)
"${one_core[@]}" "$render" --quiet --data "$data" --raw /dev/null "$@"
report "raw records (one core)" "$length" "$(since "$start")"

where="${cores[*]:-all cores}"
start=$(now)
"${cores[@]}" "$render" --quiet --data "$data" --out "$tmp/show.mp4" "$@"
report "mp4 1600x1200 ($where)" "$length" "$(since "$start")"

# The sample's frames as the encoders get them, made before the clock starts.
"$render" --quiet --data "$data" --from "$sample_from" --to "$sample_to" --frames "$tmp/png"
ffmpeg -v error -framerate 700863/10000 -start_number 0 -i "$tmp/png/frame-%06d.png" -f rawvideo -pix_fmt rgb24 "$tmp/sample.rgb"
ffmpeg -v error -f rawvideo -pix_fmt rgb24 -video_size 1600x1200 -i "$tmp/sample.rgb" \
    -vf scale=out_color_matrix=bt709:out_range=tv:flags=neighbor,format=yuv420p -f rawvideo "$tmp/sample.yuv"
rm -rf "$tmp/png"
sample_length=$(awk -v a="$sample_from" -v b="$sample_to" 'BEGIN { print b - a }')

start=$(now)
"${cores[@]}" "$render" --quiet --data "$data" --from "$sample_from" --to "$sample_to" --out "$tmp/sample.mp4"
report "sample, intro-render ($where)" "$sample_length" "$(since "$start")"

one_ffmpeg() {  # pixel-format file [filter]
    "${cores[@]}" ffmpeg -v error -f rawvideo -pix_fmt "$1" -video_size 1600x1200 -framerate 700863/10000 \
        -i "$2" "${@:3}" -c:v libx264 -preset veryfast -tune animation -crf 18 -f mp4 -y "$tmp/one.mp4"
}
start=$(now)
one_ffmpeg rgb24 "$tmp/sample.rgb" -vf scale=out_color_matrix=bt709:out_range=tv:flags=neighbor,format=yuv420p
report "sample, one ffmpeg, RGB ($where)" "$sample_length" "$(since "$start")"
start=$(now)
one_ffmpeg yuv420p "$tmp/sample.yuv"
report "sample, one ffmpeg, yuv420p ($where)" "$sample_length" "$(since "$start")"

echo "bench_render: $("${cores[@]}" nproc) of $(nproc --all) cores usable; load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
