#!/usr/bin/env bash
# Builds libxmp for WebAssembly from Debian's source package of the version the desktop links
# (4.5.0-2), so the page mixes the very samples the desktop does. The source comes through a
# private apt source list in a temporary folder (scripts/debian_source.bash): the system's apt
# sources stay untouched.
# Built without the depackers (the page plays only our own module), so what is compiled in is
# libxmp's LGPL-2.1-or-later part; the exact source files and Debian's copyright file are kept
# for the page's licences.
# Usage: web_libxmp.sh PREFIX   (installs PREFIX/lib/libxmp.a, PREFIX/include/xmp.h, pkg-config
# file, PREFIX/source/ the source package's files, PREFIX/copyright Debian's copyright file)
set -euo pipefail

prefix=$1
version=4.5.0-2
build_id="$version without depackers"
if [ -f "$prefix/lib/libxmp.a" ] && [ -f "$prefix/.version" ] && [ "$(cat "$prefix/.version")" = "$build_id" ]; then
  exit 0
fi

echo "make web: fetching Debian's libxmp $version source and building it for WebAssembly (about a minute, once)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/debian_source.bash"
fetch_debian_sources "$work/apt" "$work/src" "libxmp=$version"
cd "$work/src"
sources=(libxmp_*.dsc libxmp_*.orig.tar.* libxmp_*.debian.tar.*)
dir=$(unpack_debian_source "$work/src" libxmp)

export NODE_PATH=/usr/share/nodejs
cd "$dir"
emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared --enable-static --prefix="$prefix" \
  --disable-depackers CFLAGS="-O2" >"$work/configure.log" 2>&1 || { tail -n 30 "$work/configure.log" >&2; exit 1; }
emmake make -j "${JOBS:-4}" >"$work/make.log" 2>&1 || { tail -n 30 "$work/make.log" >&2; exit 1; }
rm -rf "$prefix"
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
cp lib/libxmp.a "$prefix/lib/"
cp include/xmp.h "$prefix/include/"
mkdir -p "$prefix/source"
(cd "$work/src" && cp "${sources[@]}" "$prefix/source/")
cp debian/copyright "$prefix/copyright"
cat > "$prefix/lib/pkgconfig/libxmp.pc" <<PC
prefix=$prefix
Name: libxmp
Description: Extended Module Player library (WebAssembly, static)
Version: ${version%-*}
Libs: -L\${prefix}/lib -lxmp
Cflags: -I\${prefix}/include
PC
echo "$build_id" > "$prefix/.version"
