#!/usr/bin/env bash
# ffmpeg.exe for the installer's "MP4 export" part: x264 and ffmpeg cross-built with mingw-w64
# from Debian 12's source packages of the versions Linux's ffmpeg is (the installed one, else
# the one apt would install), so that the H.264 a Windows run writes is the one Linux writes.
# ffmpeg has only what intro-render's encoders ask of it: raw yuv420p frames and s16 sound on
# its standard input, libx264, the AAC encoder and the resampling to 48 kHz before it, the mp4
# muxer, and for the join the concat demuxer, the mov demuxer that reads the chunks and the
# h264_mp4toannexb filter concat puts on their H.264; files and pipes. x264 is built for 8-bit
# video only. Linked statically, so that ffmpeg.exe needs no DLL. GPL (x264 is): the folder
# keeps both source packages, how they were configured, and their copyright files.
# Built once into FOLDER/ffmpeg-KEY beside the libraries' prefix (KEY: the two packages', the
# compiler's and nasm's versions and this configuration), under a lock.
# Usage: windows_ffmpeg.sh PREFIX   (prints the folder's path)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian_source.bash"
prefix=${1:-}
[ -n "$prefix" ] || { echo "usage: windows_ffmpeg.sh PREFIX (the libraries' prefix, from windows_prefix.sh)" >&2; exit 2; }
host=x86_64-w64-mingw32
installed() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true; }
candidate() { apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p'; }
# The source version of an installed binary package of SOURCE, else of what apt would install.
source_version() {  # source_version SOURCE PATTERN CANDIDATE_PACKAGE
  local v
  v=$(dpkg-query -W -f='${db:Status-Abbrev} ${source:Package} ${source:Version}\n' "$2" 2>/dev/null |
    awk -v s="$1" '$1 == "ii" && $2 == s { print $3; exit }')
  echo "${v:-$(candidate "$3")}"
}
ffmpeg_version=$(source_version ffmpeg 'ffmpeg' ffmpeg)
x264_version=$(source_version x264 'libx264-*' libx264-dev)
gcc_version=$(installed g++-mingw-w64-x86-64-posix)
nasm_version=$(installed nasm)
[ -n "$ffmpeg_version" ] && [ -n "$x264_version" ] || { echo "windows_ffmpeg.sh: apt knows no ffmpeg or libx264-dev" >&2; exit 1; }
[ -n "$nasm_version" ] || { echo "windows_ffmpeg.sh: nasm is not installed (make windows-package installs it)" >&2; exit 1; }

x264_config=(--host=$host --cross-prefix=$host- --enable-static --disable-cli --disable-opencl --bit-depth=8)
ffmpeg_config=(
  --arch=x86_64 --target-os=mingw32 --cross-prefix=$host- --cc=$host-gcc-posix --enable-cross-compile
  --pkg-config=pkg-config --pkg-config-flags=--static --extra-ldflags=-static
  --enable-gpl --enable-libx264 --enable-w32threads
  --disable-autodetect --disable-everything --disable-doc --disable-network --disable-debug
  --disable-avdevice --disable-postproc --disable-swscale --disable-ffplay --disable-ffprobe
  --enable-protocol=file,pipe
  --enable-demuxer=rawvideo,pcm_s16le,concat,mov
  --enable-decoder=rawvideo,pcm_s16le
  --enable-encoder=libx264,aac
  --enable-muxer=mp4
  --enable-bsf=h264_mp4toannexb
  --enable-filter=null,anull,format,aformat,aresample
)
configuration=$(printf '%s\n' "${x264_config[@]}" "${ffmpeg_config[@]}" | sha256sum | cut -c1-8)
key=$(printf '%s' "ffmpeg-${ffmpeg_version}_x264-${x264_version}_gcc-${gcc_version}_nasm-${nasm_version}_$configuration" |
  tr -c 'A-Za-z0-9._+-' '_')
out=$(dirname "$prefix")/$key
if [ -f "$out/.complete" ]; then
  echo "$out"
  exit 0
fi
exec 9>"$(dirname "$prefix")/.ffmpeg.lock"
flock 9
if [ -f "$out/.complete" ]; then
  echo "$out"
  exit 0
fi
echo "make windows-package: building x264 and ffmpeg for Windows from Debian's sources (a minute or two, once)" >&2
work=$(mktemp -d "$(dirname "$prefix")/.ffmpeg-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=${JOBS:-$(nproc)}
fetch_debian_sources "$work/apt" "$work/src" "x264=${x264_version}" "ffmpeg=${ffmpeg_version}"

x264=$(unpack_debian_source "$work/src" x264)
echo "  x264" >&2
(cd "$x264" && CC=$host-gcc-posix ./configure --prefix="$work/x264" "${x264_config[@]}" && make -j "$jobs" &&
  make install) >"$work/x264.log" 2>&1 || { tail -n 40 "$work/x264.log" >&2; exit 1; }

ffmpeg=$(unpack_debian_source "$work/src" ffmpeg)
echo "  ffmpeg" >&2
# Debian's revision as the version's suffix, as `ffmpeg -version` has it on Linux.
revision=${ffmpeg_version##*-}
(cd "$ffmpeg" && PKG_CONFIG_LIBDIR="$work/x264/lib/pkgconfig" PKG_CONFIG_PATH="" ./configure \
  --prefix="$work/ffmpeg" --extra-version="$revision" "${ffmpeg_config[@]}" && make -j "$jobs") \
  >"$work/ffmpeg.log" 2>&1 || { tail -n 40 "$work/ffmpeg.log" >&2; exit 1; }

stage=$work/out
mkdir -p "$stage/licences" "$stage/source"
cp "$ffmpeg/ffmpeg.exe" "$stage/"
$host-strip --strip-unneeded "$stage/ffmpeg.exe"
cp "$ffmpeg/debian/copyright" "$stage/licences/ffmpeg.txt"
cp "$x264/debian/copyright" "$stage/licences/x264.txt"
cp "$ffmpeg/COPYING.GPLv2" "$stage/licences/ffmpeg-x264-GPL-2.txt"
cp "$work/src"/ffmpeg_* "$work/src"/x264_* "$stage/source/"
cat >"$stage/source/ffmpeg-x264-README.txt" <<TEXT
ffmpeg.exe was built from these Debian source packages (each .orig tarball with Debian's
.debian.tar.xz applied) with mingw-w64 (g++-mingw-w64-x86-64-posix ${gcc_version}) and
nasm ${nasm_version}, x264 first and linked statically into ffmpeg:

x264 ${x264_version}:
  CC=$host-gcc-posix ./configure ${x264_config[*]}
  make && make install

ffmpeg ${ffmpeg_version}, with that x264 found through pkg-config:
  ./configure --extra-version=${revision} ${ffmpeg_config[*]}
  make

It is under the GNU General Public License, version 2 or later, as x264 is.
TEXT
rm -rf "$out"
mv "$stage" "$out"
touch "$out/.complete"
echo "$out"
