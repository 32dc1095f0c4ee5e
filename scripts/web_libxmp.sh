#!/usr/bin/env bash
# Builds libxmp for WebAssembly from Debian's source package of the version the desktop links
# (4.5.0-2), so the page mixes the very samples the desktop does. The source comes through a
# private apt source list in a temporary folder: the system's apt sources stay untouched.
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
mkdir -p "$work/lists/partial" "$work/parts" "$work/src"

# The same archive and suite as the system's binary packages, as source lines.
{
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' || true
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS=""; FS="\n" }
         /(^|\n)Types:[^\n]*deb/ && /(^|\n)Suites:[^\n]*bookworm/ {
           out = $0; sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src", out); print out "\n" }' "$f"
  done
} > "$work/sources.list.tmp"
# One-line entries stay in sources.list; deb822 stanzas go into a .sources part.
grep -E '^deb-src ' "$work/sources.list.tmp" > "$work/sources.list" || true
grep -vE '^deb-src ' "$work/sources.list.tmp" > "$work/parts/debian.sources" || true

apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
          -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1)
mkdir -p "$work/cache/archives/partial"
apt-get "${apt_opts[@]}" update -q >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; exit 1; }
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "libxmp=$version" >"$work/source.log" 2>&1) ||
  { cat "$work/source.log" >&2; exit 1; }

cd "$work/src"
sources=(libxmp_*.dsc libxmp_*.orig.tar.* libxmp_*.debian.tar.*)
orig=$(ls libxmp_*.orig.tar.* | head -n 1)
tar xf "$orig"
dir=$(find . -maxdepth 1 -type d -name 'libxmp-*' | head -n 1)
debian=$(ls libxmp_*.debian.tar.* 2>/dev/null | head -n 1 || true)
if [ -n "$debian" ]; then
  tar xf "$debian" -C "$dir"
  if [ -f "$dir/debian/patches/series" ]; then
    while read -r patch; do
      case "$patch" in ''|'#'*) continue ;; esac
      patch -d "$dir" -p1 -s < "$dir/debian/patches/$patch"
    done < "$dir/debian/patches/series"
  fi
fi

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
