#!/usr/bin/env bash
# intro-render --out cuts the video into chunks and joins them: across the joins, inside the
# plasma's fast motion, every frame is there once, in its place, one frame's time after the
# one before; the file is the same bytes on one core as on many, and at any pace of its
# encoders; no chunk file is left.
# Usage: render_chunks.sh BUILD_DIR [SOURCE_DIR]
set -euo pipefail

build=$(cd "$1" && pwd)
render="$build/intro-render"
data="$build/data"
source "$(dirname "$0")/test_helpers.bash"
make_tmp

# 42 frames of the plasma in chunks of 20: joins before frames 20 and 40. At crf 10 the coding
# loss stays well above 40 dB, so a frame out of place shows plainly.
part=(--data "$data" --from 110 --to 110.6 --size 640x480 --crf 10 --chunk-frames 20)
frames=42
joins=(20 40)

mkdir "$tmp/out" "$tmp/one"
"$render" --quiet "${part[@]}" --out "$tmp/out/part.mp4" --frames "$tmp/png" || fail "render failed"
[ "$(ls "$tmp/png" | wc -l)" = "$frames" ] || fail "$(ls "$tmp/png" | wc -l) PNG frames, expected $frames"
leftover=$(ls -A "$tmp/out" | grep -v '^part\.mp4$' || true)
[ -z "$leftover" ] || fail "files left beside the video: $leftover"

probe() {  # stream entries [ffprobe options]
    ffprobe -v error -select_streams "$1" -show_entries "$2" "${@:3}" -of csv=p=0 "$tmp/out/part.mp4"
}
[ "$(probe v:0 stream=nb_read_frames -count_frames)" = "$frames" ] ||
    fail "$(probe v:0 stream=nb_read_frames -count_frames) frames decode, expected $frames"
[ "$(probe v:0 stream=time_base)" = 1/700863 ] || fail "video time base $(probe v:0 stream=time_base)"
steps=$(probe v:0 packet=pts | sort -n | awk 'NR > 1 { print $1 - p } { p = $1 }' | sort | uniq -c)
[ "$(echo $steps)" = "$((frames - 1)) 10000" ] || fail "presentation time steps (count, step): $steps"
[ "$(probe v:0 stream=start_time)" = "$(probe a:0 stream=start_time)" ] ||
    fail "video starts at $(probe v:0 stream=start_time) s, sound at $(probe a:0 stream=start_time) s"

# faststart: the index comes before the media data.
moov=$(grep -boa moov "$tmp/out/part.mp4" | head -n 1 | cut -d : -f 1)
mdat=$(grep -boa mdat "$tmp/out/part.mp4" | head -n 1 | cut -d : -f 1)
[ -n "$moov" ] && [ -n "$mdat" ] && [ "$moov" -lt "$mdat" ] || fail "the index is not before the data (moov $moov, mdat $mdat)"

# The frames either side of each join are the PNGs of their own numbers, closer than to
# their neighbours'.
mkdir "$tmp/decoded"
ffmpeg -v error -i "$tmp/out/part.mp4" -vf scale=in_color_matrix=bt709:in_range=tv,format=rgb24 \
    -start_number 0 "$tmp/decoded/frame-%06d.png" || fail "the video does not decode"
psnr() {  # png-number decoded-number
    compare -metric PSNR "$(printf '%s/png/frame-%06d.png' "$tmp" "$1")" \
        "$(printf '%s/decoded/frame-%06d.png' "$tmp" "$2")" null: 2>&1 | awk '{ print $1 }' || true
}
for join in "${joins[@]}"; do
    for k in $((join - 1)) "$join"; do
        own=$(psnr "$k" "$k")
        before=$(psnr $((k - 1)) "$k")
        after=$(psnr $((k + 1)) "$k")
        awk -v o="$own" -v b="$before" -v a="$after" 'BEGIN { exit !(o == "inf" || (o >= 40 && o > b && o > a)) }' ||
            fail "decoded frame $k: PSNR $own against its PNG, $before against frame $((k - 1)), $after against $((k + 1))"
    done
done

# A rate whose ticks are finer than the join's microseconds stays one chunk, so its steps stay
# exact: 1,000,000 ticks of 1/59,940,061 s.
"$render" --quiet --data "$data" --from 1 --to 1.5 --fps 59.940061 --size 320x240 --chunk-frames 10 \
    --out "$tmp/fine.mp4" || fail "render at 59.940061 fps failed"
steps=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 "$tmp/fine.mp4" |
    sort -n | awk 'NR > 1 { print $1 - p } { p = $1 }' | sort | uniq -c)
[ "$(echo $steps)" = "29 1000000" ] || fail "59.940061 fps: presentation time steps (count, step): $steps"

# Stopped while chunks are encoding: status 130, every chunk's ffmpeg ended, nothing left.
mkdir "$tmp/stop"
"$render" --quiet --data "$data" --from 100 --to 130 --size 640x480 --chunk-frames 100 \
    --out "$tmp/stop/part.mp4" 2>/dev/null &
pid=$!
for _ in $(seq 100); do
    [ -n "$(ls -A "$tmp/stop" | grep chunk-0002 || true)" ] && break
    sleep 0.05
done
children=$(pgrep -P "$pid" ffmpeg || true)
[ -n "$children" ] || fail "no chunk encoders running to stop"
kill -INT "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 130 ] || fail "stopped render gave status $status"
for child in $children; do
    ! kill -0 "$child" 2>/dev/null || fail "chunk encoder $child still runs after the stop"
done
[ -z "$(ls -A "$tmp/stop")" ] || fail "a stop left files: $(ls -A "$tmp/stop")"

# The same bytes again, and on one core, where the chunks are encoded one after another.
"$render" --quiet "${part[@]}" --out "$tmp/again.mp4" || fail "second render failed"
cmp -s "$tmp/out/part.mp4" "$tmp/again.mp4" || fail "two renders differ"
if command -v taskset >/dev/null; then
    taskset -c 0 "$render" --quiet "${part[@]}" --out "$tmp/one/part.mp4" || fail "render on one core failed"
    cmp -s "$tmp/out/part.mp4" "$tmp/one/part.mp4" || fail "the render on one core differs"
fi

# The same bytes at any pace and load: x264 must decide nothing by how fast its frames come.
# The plasma at the default size (where a lookahead in a thread of its own decided differently
# from run to run), on every core, and on two through an ffmpeg that takes its frames in small
# pieces with pauses between them.
slowbin="$tmp/slowbin"
mkdir "$slowbin"
real_ffmpeg=$(command -v ffmpeg)
cat >"$slowbin/ffmpeg" <<EOF
#!/usr/bin/env bash
case " \$* " in
*" pipe:0 "*)
    perl -e 'binmode STDIN; binmode STDOUT;
        while (read(STDIN, \$b, 1 << 20)) { syswrite(STDOUT, \$b) or exit 1; select(undef, undef, undef, 0.01) }' |
        "$real_ffmpeg" "\$@" ;;
*) exec "$real_ffmpeg" "\$@" ;;
esac
EOF
chmod +x "$slowbin/ffmpeg"
slow=(env PATH="$slowbin:$PATH")
command -v taskset >/dev/null && slow+=(taskset -c 0,1)
# Chunks of 100 frames: four chunks, whose x264s have four threads; of 160: two, with eight.
for chunk in 100 160; do
    paced=(--quiet --data "$data" --from 105 --to 109.3 --chunk-frames "$chunk")
    "$render" "${paced[@]}" --out "$tmp/steady.mp4" || fail "the plasma's render failed"
    "${slow[@]}" "$render" "${paced[@]}" --out "$tmp/slow.mp4" || fail "the plasma's render through slow encoders failed"
    cmp -s "$tmp/steady.mp4" "$tmp/slow.mp4" ||
        fail "the plasma's video in chunks of $chunk differs when its encoders take the frames slowly"
done
echo "render_chunks: ok"
