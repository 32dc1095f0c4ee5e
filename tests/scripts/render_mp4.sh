#!/usr/bin/env bash
# intro-render --out: an MP4 of a short part has the part's size, frame rate, frames and
# length, in its picture and in its sound; its frames look like the PNG frames of the part.
# Usage: render_mp4.sh BUILD_DIR [SOURCE_DIR]
set -euo pipefail

build=$(cd "$1" && pwd)
render="$build/intro-render"
data="$build/data"
source "$(dirname "$0")/test_helpers.bash"
make_tmp

probe() {  # file stream entry
    ffprobe -v error -select_streams "$2" -show_entries "$3" -of default=nw=1:nk=1 "$1" | head -n 1
}

# |a - b| <= limit, in floating point.
near() {
    awk -v a="$1" -v b="$2" -v l="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= l + 1e-9) }'
}

# The frames of the part --from F --to T: from the one shown at F to the last before the one
# shown at T, that is the instants floor(j * 1e9 / fps) in (F, T]; and the time they span.
frame_count() {
    awk -v f="$1" -v t="$2" -v r="$3" 'BEGIN {
        n = 0; for (j = 1; ; j++) { s = int(j * 1e9 / r) / 1e9; if (s > t) break; if (s > f) n++ } print n }'
}

check_part() {  # from to fps fraction width height
    local from=$1 to=$2 fps=$3 fraction=$4 width=$5 height=$6
    local out="$tmp/part-$fps.mp4" frames="$tmp/frames-$fps"
    "$render" --quiet --data "$data" --from "$from" --to "$to" --fps "$fps" --size "${width}x${height}" \
        --out "$out" --frames "$frames" || fail "render of $from..$to at $fps failed"

    local n span
    n=$(frame_count "$from" "$to" "$fps")
    span=$(awk -v n="$n" -v r="$fps" 'BEGIN { print n / r }')
    [ "$(ls "$frames" | wc -l)" = "$n" ] || fail "$fps: $(ls "$frames" | wc -l) PNG frames, expected $n"

    [ "$(probe "$out" v:0 stream=codec_name)" = h264 ] || fail "$fps: video is not H.264"
    [ "$(probe "$out" v:0 stream=pix_fmt)" = yuv420p ] || fail "$fps: pixel format is not yuv420p"
    [ "$(probe "$out" v:0 stream=width)" = "$width" ] || fail "$fps: width"
    [ "$(probe "$out" v:0 stream=height)" = "$height" ] || fail "$fps: height"
    [ "$(probe "$out" v:0 stream=r_frame_rate)" = "$fraction" ] || fail "$fps: frame rate $(probe "$out" v:0 stream=r_frame_rate)"
    [ "$(probe "$out" v:0 stream=nb_frames)" = "$n" ] || fail "$fps: $(probe "$out" v:0 stream=nb_frames) frames, expected $n"
    local video_duration audio_duration
    video_duration=$(probe "$out" v:0 stream=duration)
    near "$video_duration" "$span" "$(awk -v r="$fps" 'BEGIN { print 1 / r }')" ||
        fail "$fps: video lasts $video_duration s, the part $span s"

    [ "$(probe "$out" a:0 stream=codec_name)" = aac ] || fail "$fps: sound is not AAC"
    [ "$(probe "$out" a:0 stream=sample_rate)" = 48000 ] || fail "$fps: sound is not at 48 kHz"
    [ "$(probe "$out" a:0 stream=channels)" = 2 ] || fail "$fps: sound is not stereo"
    audio_duration=$(probe "$out" a:0 stream=duration)
    near "$audio_duration" "$span" "$(awk 'BEGIN { print 1024 / 48000 }')" ||
        fail "$fps: sound lasts $audio_duration s, the part $span s"
    ffmpeg -v info -nostats -i "$out" -map 0:a -af volumedetect -f null - 2>"$tmp/volume" || fail "$fps: sound does not decode"
    grep -q "max_volume: -91" "$tmp/volume" && fail "$fps: the sound is silent"

    # A frame in the middle, decoded, is the PNG of the same number up to the coding loss.
    local k=$((n / 2)) png
    png=$(printf '%s/frame-%06d.png' "$frames" "$k")
    ffmpeg -v error -i "$out" -vf "select=eq(n\,$k)" -frames:v 1 -y "$tmp/decoded.png" || fail "$fps: cannot decode frame $k"
    local psnr
    psnr=$(compare -metric PSNR "$png" "$tmp/decoded.png" null: 2>&1 | awk '{ print $1 }' || true)
    awk -v p="$psnr" 'BEGIN { exit !(p == "inf" || p + 0 >= 30) }' || fail "$fps: frame $k differs from its PNG (PSNR $psnr)"
}

check_part 1.5 3.25 70.0863 700863/10000 320 240
check_part 4 5 60 60/1 400 240
echo "render_mp4: ok"
