#!/usr/bin/env bash
# ffmpeg.exe for the installer's "MP4 export" part: x264 and ffmpeg cross-built with mingw-w64
# from Debian 12's source packages (the versions Debian's ffmpeg and libx264 have), ffmpeg with
# only what the renderer asks of it (raw frames and s16 sound on its standard input, libx264 and
# AAC, MP4 and the concat list with the bitstream filters it may insert, files and pipes) and
# linked statically, so that ffmpeg.exe needs no DLL. GPL (x264 is): the folder keeps both source
# packages and their copyright files.
# Built once into FOLDER/ffmpeg-KEY beside the libraries' prefix (KEY: the two packages' and the
# compiler's versions). Usage: windows_ffmpeg.sh PREFIX   (prints the folder's path)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian_source.bash"
prefix=$1
host=x86_64-w64-mingw32
candidate() { apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p'; }
ffmpeg_version=$(candidate ffmpeg)
x264_version=$(candidate libx264-dev)
gcc_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
[ -n "$ffmpeg_version" ] && [ -n "$x264_version" ] || { echo "windows_ffmpeg.sh: apt knows no ffmpeg or libx264-dev" >&2; exit 1; }
key=$(printf '%s' "ffmpeg-${ffmpeg_version}_x264-${x264_version}_gcc-${gcc_version}" | tr -c 'A-Za-z0-9._+-' '_')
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
echo "make windows-package: building x264 and ffmpeg for Windows from Debian's sources (a few minutes, once)" >&2
work=$(mktemp -d "$(dirname "$prefix")/.ffmpeg-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=${JOBS:-$(nproc)}
fetch_debian_sources "$work/apt" "$work/src" "x264=${x264_version}" "ffmpeg=${ffmpeg_version}"
export CC=$host-gcc-posix CXX=$host-g++-posix

x264=$(unpack_debian_source "$work/src" x264)
echo "  x264" >&2
(cd "$x264" && ./configure --host=$host --cross-prefix=$host- --prefix="$work/x264" --enable-static \
  --disable-cli --disable-opencl --enable-pic && make -j "$jobs" && make install) >"$work/x264.log" 2>&1 ||
  { tail -n 40 "$work/x264.log" >&2; exit 1; }

ffmpeg=$(unpack_debian_source "$work/src" ffmpeg)
echo "  ffmpeg" >&2
(cd "$ffmpeg" && PKG_CONFIG_LIBDIR="$work/x264/lib/pkgconfig" ./configure --arch=x86_64 --target-os=mingw32 \
  --cross-prefix=$host- --cc="$CC" --cxx="$CXX" --enable-cross-compile --pkg-config=pkg-config \
  --prefix="$work/ffmpeg" --enable-gpl --enable-libx264 --disable-everything --disable-autodetect \
  --disable-doc --disable-network --disable-ffplay --disable-ffprobe --disable-debug \
  --enable-w32threads --enable-swscale --enable-swresample --enable-avfilter \
  --enable-protocol=file,pipe --enable-demuxer=rawvideo,pcm_s16le,concat,mov \
  --enable-decoder=rawvideo,pcm_s16le,h264,aac --enable-encoder=libx264,aac --enable-muxer=mp4,mov \
  --enable-parser=h264,aac --enable-bsfs \
  --enable-filter=buffer,buffersink,abuffer,abuffersink,format,aformat,null,anull,scale,aresample,copy,acopy \
  --extra-ldflags="-static" && make -j "$jobs" && make install) >"$work/ffmpeg.log" 2>&1 ||
  { tail -n 40 "$work/ffmpeg.log" >&2; exit 1; }

stage=$work/out
mkdir -p "$stage/licences" "$stage/source"
cp "$work/ffmpeg/bin/ffmpeg.exe" "$stage/"
$host-strip --strip-unneeded "$stage/ffmpeg.exe"
cp "$ffmpeg/debian/copyright" "$stage/licences/ffmpeg.txt"
cp "$x264/debian/copyright" "$stage/licences/x264.txt"
cp /usr/share/common-licenses/GPL-2 "$stage/licences/ffmpeg-x264-GPL-2.txt"
cp "$work/src"/ffmpeg_* "$work/src"/x264_* "$stage/source/"
cat >"$stage/source/ffmpeg-x264-README.txt" <<TEXT
ffmpeg.exe was built from these Debian source packages (the .orig tarballs with Debian's
.debian.tar.xz applied): x264 ${x264_version} (./configure --host=$host --enable-static
--disable-cli) and ffmpeg ${ffmpeg_version} (./configure --target-os=mingw32 --enable-gpl
--enable-libx264 --disable-everything and the components the renderer uses, linked statically).
It is under the GNU GPL version 2 or later, as x264 is.
TEXT
rm -rf "$out"
mv "$stage" "$out"
touch "$out/.complete"
echo "$out"
