#!/usr/bin/env bash
# The Windows programs under wine64, against the Linux build of the same tree: the renderer's
# records, console text, sound and PNG frames byte for byte, make-assets' files, and the
# renderer's Windows fault cases (a killed run cleaned up by the next, a read-only target, a
# folder with non-ASCII characters, NUL as an output, one line for a missing ffmpeg.exe).
# The unit tests run under ctest in the Windows build folder (make test-windows does both).
# Usage: run.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
run_exe() { bash "$here/../../scripts/wine_run.sh" "$@"; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velk-intro-windows.XXXXXX")
export WINEPREFIX=${WINEPREFIX:-$windows/wine}
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# A run still going (a check that failed early) is stopped before its folder goes, or it writes
# into the folder while rm empties it.
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAILED: $1" >&2; }
check() {  # check NAME COMMAND...: passes when the command does
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}
# The files of a folder with their checksums, hidden ones too, as relative paths.
sums() { (cd "$1" && find . -type f -exec sha256sum {} + | sort -k 2); }
leftovers() { find "$1" -name '.*~*' | grep -q .; }

render_linux() { "$linux/intro-render" --quiet --data "$linux/data" "$@"; }
render_windows() { (cd "$windows" && run_exe ./intro-render.exe --quiet --data data "$@"); }

# The data files: make-assets.exe wrote build-windows/data in the build.
check "make-assets' six files equal Linux's" diff <(sums "$linux/data" | grep -v stamp) <(sums "$windows/data" | grep -v stamp)

# The whole show's records, console text and sound.
mkdir "$tmp/l" "$tmp/w"
render_linux --raw "$tmp/l/show.raw" --wav "$tmp/l/show.wav" --console "$tmp/l/console.txt"
render_windows --raw "$tmp/w/show.raw" --wav "$tmp/w/show.wav" --console "$tmp/w/console.txt"
for f in show.raw show.wav console.txt; do check "the whole show's $f equals Linux's" cmp "$tmp/l/$f" "$tmp/w/$f"; done
check "the flash report equals Linux's" diff <(render_linux --reduce-flashing --flash-report -) \
  <(render_windows --reduce-flashing --flash-report - | tr -d '\r')

# PNG frames: the whole show at its native size, and ten seconds at 1600x1200 with and
# without reduced flashing.
frames() {  # frames NAME ARGUMENTS...
  local name=$1
  shift
  render_linux --frames "$tmp/l/$name" "$@"
  render_windows --frames "$tmp/w/$name" "$@"
  check "PNG frames, $name, equal Linux's" diff <(sums "$tmp/l/$name") <(sums "$tmp/w/$name")
  rm -rf "$tmp/l/$name" "$tmp/w/$name"
}
frames "the whole show native" --size native
frames "10 s at 1600x1200" --size 1600x1200 --from 60 --to 70
frames "10 s at 1600x1200, reduced flashing" --size 1600x1200 --from 60 --to 70 --reduce-flashing

# A run killed in the middle leaves its lock and temporary files; the next run into the same
# folder removes them.
mkdir "$tmp/killed"
(cd "$windows" && exec bash "$here/../../scripts/wine_run.sh" ./intro-render.exe --quiet --data data \
  --frames "$tmp/killed/frames" --size 1600x1200) &
runner=$!
# Under load Wine's start and the survey take a while: up to two minutes for the first file.
for _ in $(seq 600); do
  find "$tmp/killed" -name '.*~*' 2>/dev/null | grep -q . && break
  sleep 0.2
done
sleep 1
pkill -KILL -P "$runner" 2>/dev/null || true
kill -KILL "$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
if leftovers "$tmp/killed"; then
  render_windows --raw "$tmp/killed/frames/after.raw" --to 0.5
  check "a killed run's files are removed by the next run" bash -c "! find '$tmp/killed' -name '.*~*' | grep -q ."
else
  fail "a killed run left nothing to clean up (it was not killed in time)"
fi

# Ctrl+C (Wine turns the SIGINT into the console's Ctrl+C event): status 130, and nothing left,
# not even the frames' folder the run made.
mkdir "$tmp/ctrl-c"
(cd "$windows" && status=0 && { bash "$here/../../scripts/wine_run.sh" ./intro-render.exe --quiet --data data \
  --frames "$tmp/ctrl-c/frames" --size 1600x1200 2>/dev/null || status=$?; } && echo "$status" >"$tmp/ctrl-c.status") &
runner=$!
exe=
for _ in $(seq 600); do
  exe=$(pgrep -f "intro-render.exe --quiet --data data --frames $tmp/ctrl-c" | while read -r p; do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = intro-render.ex ] && echo "$p"; done | head -n 1) || true  # none yet
  [ -n "$exe" ] && find "$tmp/ctrl-c" -name '.*~*' 2>/dev/null | grep -q . && break
  sleep 0.2
done
# Not started in time: stopped, so the checks below fail instead of waiting for the whole render.
stopped_at=$(date +%s%N)
if [ -n "$exe" ]; then kill -INT "$exe" 2>/dev/null || true; else pkill -KILL -P "$runner" 2>/dev/null || true; fi
wait "$runner" 2>/dev/null || true
echo "Ctrl+C: the run ended $((($(date +%s%N) - stopped_at) / 1000000)) ms after it"
check "Ctrl+C: status 130" [ "$(cat "$tmp/ctrl-c.status" 2>/dev/null)" = 130 ]
check "Ctrl+C: nothing left" bash -c "[ -z \"\$(ls -A '$tmp/ctrl-c')\" ]"

# A read-only file is replaced as on Linux, and stays read-only.
echo old >"$tmp/w/ro.wav"
chmod 444 "$tmp/w/ro.wav"
render_windows --wav "$tmp/w/ro.wav" --to 1
render_linux --wav "$tmp/l/ro.wav" --to 1
check "a read-only target is replaced and stays read-only" \
  bash -c "cmp -s '$tmp/l/ro.wav' '$tmp/w/ro.wav' && [ \"\$(stat -c %a '$tmp/w/ro.wav')\" = 444 ]"
check "nothing left beside a read-only target" bash -c "! ls -A '$tmp/w' | grep -q '~'"

# A folder and file with non-ASCII characters, written and read back.
mkdir "$tmp/w/Grüße ünd 日本"
render_windows --console "$tmp/w/Grüße ünd 日本/Konsole ä.txt" --to 1
render_linux --console "$tmp/l/console-1.txt" --to 1
check "a non-ASCII folder and name" cmp "$tmp/l/console-1.txt" "$tmp/w/Grüße ünd 日本/Konsole ä.txt"
mkdir "$tmp/w/data ö"
cp "$windows"/data/*.spr "$windows"/data/*.mod "$tmp/w/data ö/"
(cd "$windows" && run_exe ./intro-render.exe --quiet --data "$tmp/w/data ö" --console "$tmp/w/console-ö.txt" --to 1)
check "data read from a non-ASCII folder" cmp "$tmp/l/console-1.txt" "$tmp/w/console-ö.txt"

# The program in a folder with a space and non-ASCII characters finds the data beside it, run
# from another folder; frames go into a non-ASCII folder.
app="$tmp/Programme ü 日本"
mkdir -p "$app/data"
cp "$windows/intro-render.exe" "$windows"/*.dll "$app/"
cp "$windows"/data/*.spr "$windows"/data/*.mod "$app/data/"
(cd "$tmp/w" && run_exe "$app/intro-render.exe" --quiet --console "$tmp/w/console-beside.txt" --frames "Bilder ö" --to 1)
check "the data beside a program in a non-ASCII folder" cmp "$tmp/l/console-1.txt" "$tmp/w/console-beside.txt"
render_linux --frames "$tmp/l/frames-1" --to 1
check "frames into a non-ASCII folder" diff <(sums "$tmp/l/frames-1") <(sums "$tmp/w/Bilder ö")

# Paths given with the \\?\ prefix (long paths' form, taken by the system as they stand) for a
# file and for the frames' folder; a name on a drive without a folder, in that drive's current one.
long_form="\\\\?\\Z:${tmp//\//\\}\\w"
render_windows --raw "$long_form\\long.raw" --frames "$long_form\\long frames" --to 1
render_linux --raw "$tmp/l/long.raw" --to 1
check "\\\\?\\ paths" bash -c "cmp -s '$tmp/l/long.raw' '$tmp/w/long.raw' && diff -q <(cd '$tmp/l/frames-1' && sha256sum *) <(cd '$tmp/w/long frames' && sha256sum *) >/dev/null"
(cd "$tmp/w" && run_exe "$windows/intro-render.exe" --quiet --data "$windows/data" --raw Z:drive.raw --to 1)
check "a name on a drive without a folder" cmp "$tmp/l/long.raw" "$tmp/w/drive.raw"

# Two names of one existing file (a hard link) are one file, as two names that differ in case
# only are, new or not.
echo mine >"$tmp/w/linked.txt"
ln "$tmp/w/linked.txt" "$tmp/w/link.raw"
status=0
(cd "$tmp/w" && run_exe "$windows/intro-render.exe" --quiet --data "$windows/data" --raw link.raw --console linked.txt \
  --to 1 2>"$tmp/link.err") || status=$?
check "two names of one file are one file (status 2)" bash -c "[ $status = 2 ] && grep -q 'are one file' '$tmp/link.err' && [ \"\$(cat '$tmp/w/linked.txt')\" = mine ]"

# Two names that differ in case only are one file on Windows, new or not.
status=0
(cd "$tmp/w" && run_exe "$windows/intro-render.exe" --quiet --data "$windows/data" --raw one.raw --console ONE.RAW --to 1 \
  2>"$tmp/case.err") || status=$?
check "names that differ in case only are one file (status 2)" bash -c "[ $status = 2 ] && grep -q 'are one file' '$tmp/case.err'"

# NUL takes any output, as /dev/null does, and leaves no file.
(cd "$tmp/w" && run_exe "$windows/intro-render.exe" --quiet --data "$windows/data" --raw NUL --wav NUL --console NUL --to 1)
check "NUL as every output" bash -c "[ ! -e '$tmp/w/NUL' ] && ! ls -A '$tmp/w' | grep -qi '^nul'"

# - names the standard output once, whatever it is: here a file, whose handle under Wine gives no
# file information. One output on it is Linux's; two are one file, and --frames - and --out -
# are refused (status 2, one line), leaving nothing named - behind.
mkdir "$tmp/w/dash"
(cd "$tmp/w/dash" && run_exe "$windows/intro-render.exe" --quiet --data "$windows/data" --wav - --to 1 >"$tmp/w/dash.wav")
render_linux --wav - --to 1 >"$tmp/l/dash.wav"
check "--wav - into a file equals Linux's" cmp "$tmp/l/dash.wav" "$tmp/w/dash.wav"
for args in "--wav - --raw -" "--frames -" "--out -"; do
  status=0
  (cd "$tmp/w/dash" && run_exe "$windows/intro-render.exe" --quiet --data "$windows/data" $args --to 1 \
    >"$tmp/w/dash.out" 2>"$tmp/dash.err") || status=$?
  check "$args into a file: status 2, one line" bash -c "[ $status = 2 ] && [ \$(grep -c . '$tmp/dash.err') = 1 ]"
done
check "nothing named - left" bash -c "[ -z \"\$(ls -A '$tmp/w/dash')\" ]"

# --help: status 0, the usage naming the program without .exe, and the exit statuses of Windows.
status=0
help=$(cd "$windows" && run_exe ./intro-render.exe --help) || status=$?
check "--help: status 0, the name without .exe, Windows' exit statuses" bash -c "[ $status = 0 ] &&
  grep -q '^usage: intro-render ' <<<\"\$1\" && grep -q 'Ctrl+Break or the console window closed' <<<\"\$1\"" _ "$help"

# Without ffmpeg.exe, --out says where to get it, in one line, naming the program without .exe.
# (Wine gives a Windows program the PATH of its own registry, which has no ffmpeg.exe.)
message=$(cd "$windows" && run_exe ./intro-render.exe --data data --out "$tmp/w/x.mp4" 2>&1 >/dev/null || true)
check "no ffmpeg.exe: one line naming where to get it" \
  bash -c "[ \$(printf '%s\n' \"\$1\" | grep -c .) = 1 ] && printf '%s' \"\$1\" | grep -q '^intro-render: .*ffmpeg.exe.*https://'" _ "$message"

# With ffmpeg.exe (FFMPEG_DIR: scripts/windows_ffmpeg.sh's folder) beside the program, in a
# folder with a space and a non-ASCII letter in its name: a part of two chunks, joined, has the
# very H.264 stream the Linux build writes with Debian's ffmpeg, and the show's sound (the AAC
# itself may differ, see the README, so it is compared by its level: a sound corrupted on its way
# to ffmpeg is as loud as the music apart). Found on the PATH instead, ffmpeg.exe writes into a
# folder with non-ASCII characters.
if [ -n "${FFMPEG_DIR:-}" ] && [ -f "$FFMPEG_DIR/ffmpeg.exe" ] && command -v ffmpeg >/dev/null; then
  cp "$FFMPEG_DIR/ffmpeg.exe" "$app/"
  video() { ffmpeg -v error -i "$1" -map 0:v:0 -c copy -f h264 - | sha256sum; }
  aac_frames() { ffprobe -v error -select_streams a:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
  level() {  # level A.mp4 [B.mp4]: the mean level in dB of A's sound, or of A's less B's
    local inputs=(-i "$1") graph="[0:a]volumedetect"
    [ $# = 1 ] || { inputs+=(-i "$2"); graph="[1:a]volume=-1[minus];[0:a][minus]amix=inputs=2:normalize=0,volumedetect"; }
    ffmpeg -hide_banner -nostats "${inputs[@]}" -filter_complex "$graph" -f null - 2>&1 |
      sed -n 's/.*mean_volume: \(.*\) dB$/\1/p'
  }
  render_linux --out "$tmp/l/part.mp4" --from 60 --to 72
  (cd "$app" && run_exe ./intro-render.exe --quiet --data "$windows/data" --out "$tmp/w/part.mp4" --from 60 --to 72)
  check "the MP4's video stream, two chunks joined, equals Linux's" [ "$(video "$tmp/l/part.mp4")" = "$(video "$tmp/w/part.mp4")" ]
  music=$(level "$tmp/l/part.mp4")
  apart=$(level "$tmp/l/part.mp4" "$tmp/w/part.mp4")
  echo "the MP4's sound: $music dB; Windows' less Linux's: $apart dB"
  check "the MP4's sound is the show's: as many AAC frames as Linux's, at least 30 dB below the music apart" \
    awk -v m="$music" -v d="$apart" -v a="$(aac_frames "$tmp/l/part.mp4")" -v b="$(aac_frames "$tmp/w/part.mp4")" \
    'BEGIN { exit !(a > 0 && a == b && m > -40 && (d == "-inf" || d + 0 < m - 30)) }'

  mkdir "$tmp/path ffmpeg" "$tmp/w/Grüße 日本"
  mv "$app/ffmpeg.exe" "$tmp/path ffmpeg/"
  path_dir="Z:$tmp/path ffmpeg"
  render_linux --out "$tmp/l/short.mp4" --size 64x48 --to 0.5
  (cd "$app" && WINEPATH="${path_dir//\//\\}" run_exe ./intro-render.exe --quiet --data "$windows/data" \
    --size 64x48 --to 0.5 --out "$tmp/w/Grüße 日本/kurz ä.mp4")
  check "ffmpeg.exe from the PATH, into a non-ASCII folder" \
    [ "$(video "$tmp/l/short.mp4")" = "$(video "$tmp/w/Grüße 日本/kurz ä.mp4")" -a "$(ls -A "$tmp/w/Grüße 日本")" = "kurz ä.mp4" ]
else
  echo "skipped: the MP4 (no FFMPEG_DIR with ffmpeg.exe, or no ffmpeg here)"
fi

echo "windows: $passed passed, $failed failed"
[ "$failed" = 0 ]
