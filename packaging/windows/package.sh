#!/usr/bin/env bash
# The Windows zip and installer in the Windows build folder: velk-intro-VERSION-win64.zip holds
# the programs under their packaged names, the DLLs they load, the data files, the user's guide
# and every licence (the project's, the text face's GPL-2, libxmp's LGPL with its Debian source
# package, SDL2's, libpng's, zlib's, the GCC runtime's and winpthreads'); the show alone.
# velk-intro-VERSION-win64-setup.exe (NSIS) installs the same, and offers the "MP4 export" part
# when FFMPEG_DIR holds ffmpeg.exe and its sources (scripts/windows_ffmpeg.sh).
# make-assets is built and tested, not shipped.
# Usage: package.sh WINDOWS_BUILD SOURCE_DIR [FFMPEG_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
ffmpeg_dir=${3:-}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
prefix=$(sed -n 's/^INTRO_WINDOWS_PREFIX:UNINITIALIZED=//p; s/^INTRO_WINDOWS_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt" | head -n 1)
name=velk-intro-$version-win64
stage=$(mktemp -d "$build/.package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
root=$stage/$name
mkdir -p "$root/data/fonts" "$root/licences" "$root/source"

window=0
if [ -f "$build/intro.exe" ]; then
  cp "$build/intro.exe" "$root/velk-intro.exe"
  window=1
fi
cp "$build/intro-render.exe" "$root/velk-intro-render.exe"
while read -r dll; do
  # SDL2 only with the window.
  [ -n "$dll" ] && { [ "$dll" != SDL2.dll ] || [ "$window" = 1 ]; } && cp "$build/$dll" "$root/"
done <"$build/windows/dlls.txt"
x86_64-w64-mingw32-strip --strip-unneeded "$root"/*.exe "$root"/*.dll
cp "$build"/data/{intro.mod,pal.spr,ruvo.spr,ruvoin.spr,text.spr,velk.spr} "$root/data/"
cp "$source_dir"/data/fonts/{default8x16.psf,README.md,GPL-2} "$root/data/fonts/"
cp "$source_dir/packaging/guide.md" "$root/README.md"
cp "$source_dir/LICENSE" "$root/licences/velk-intro.txt"
cp "$source_dir/data/fonts/GPL-2" "$root/licences/text-face-GPL-2.txt"
for lib in libxmp libpng1.6 $([ "$window" = 1 ] && echo libsdl2); do cp "$prefix/licences/$lib.copyright" "$root/licences/$lib.txt"; done
cp /usr/share/doc/libz-mingw-w64/copyright "$root/licences/zlib.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$root/licences/gcc-runtime.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$root/licences/mingw-w64-winpthreads.txt"
# libxmp is under the LGPL: its source as built (Debian's source package, built without its
# depackers) goes with it.
cp "$prefix"/source/libxmp_* "$root/source/"
cat >"$root/source/README.txt" <<TEXT
libxmp.dll was built from this Debian source package (libxmp_*.dsc, the .orig.tar.gz with
Debian's .debian.tar.xz applied) with ./configure --host=x86_64-w64-mingw32 --disable-static
--disable-depackers. The source of VELK studio intro itself is at its project's repository.
TEXT
# Windows' own line ends for the texts people open in Notepad.
find "$root" -maxdepth 2 \( -name '*.txt' -o -name '*.md' \) -exec sed -i 's/\r\?$/\r/' {} +
# The uninstaller's list: each file, then each folder deepest first.
nsis_lists() {  # nsis_lists FOLDER INSTALL_LIST UNINSTALL_LIST
  local from=$1 rel
  : >"$2"
  : >"$3"
  while IFS= read -r rel; do
    rel=${rel#./}
    local win=${rel//\//\\}
    if [ -d "$from/$rel" ]; then
      echo "CreateDirectory \"\$INSTDIR\\$win\"" >>"$2"
    else
      echo "File \"/oname=$win\" \"$from/$rel\"" >>"$2"
      echo "Delete \"\$INSTDIR\\$win\"" >>"$3"
    fi
  done < <(cd "$from" && find . -mindepth 1 | LC_ALL=C sort)
  (cd "$from" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | while IFS= read -r rel; do
    rel=${rel#./}
    echo "RMDir \"\$INSTDIR\\${rel//\//\\}\"" >>"$3"
  done
}

rm -f "$build/$name.zip"
(cd "$stage" && TZ=UTC find "$name" -exec touch -d "@${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 315532800)}" {} + && \
  find "$name" | LC_ALL=C sort | zip -q -X -9 "$build/$name.zip" -@)
echo "$build/$name.zip"

if [ "$window" = 1 ] && command -v makensis >/dev/null; then
  nsis_lists "$root" "$stage/show.nsh" "$stage/unshow.nsh"
  mp4=()
  if [ -n "$ffmpeg_dir" ] && [ -f "$ffmpeg_dir/ffmpeg.exe" ]; then
    nsis_lists "$ffmpeg_dir" "$stage/mp4.nsh" "$stage/unmp4.nsh"
    mp4=(-DMP4="$ffmpeg_dir" -DMP4FILES="$stage/mp4.nsh" -DUNMP4FILES="$stage/unmp4.nsh")
  fi
  makensis -V2 -DSTAGE="$root" -DOUT="$build/$name-setup.exe" -DVERSION="$version" \
    -DICON="$build/windows/velk-intro.ico" -DFILES="$stage/show.nsh" -DUNFILES="$stage/unshow.nsh" "${mp4[@]}" \
    "$source_dir/packaging/windows/installer.nsi" >"$stage/makensis.log" 2>&1 || { cat "$stage/makensis.log" >&2; exit 1; }
  echo "$build/$name-setup.exe"
fi
