#!/usr/bin/env bash
# The Windows build's libraries: SDL2, libpng and libxmp cross-built with mingw-w64 from
# Debian 12's source packages of the versions the Linux build links (so the Windows programs
# mix the very samples the Linux ones do), and GoogleTest from Debian's own source for the
# tests; zlib is Debian's libz-mingw-w64-dev. Built once into a prefix cached outside the tree,
# keyed by the packages' and the compiler's versions, and reused from then on.
# libxmp is built without its depackers, as for the page: what it compiles in is its LGPL part.
# The prefix keeps the source packages' files under source/ and their copyright files under
# licences/, for the zip and the installer.
# Usage: windows_prefix.sh   (prints the prefix's path; the cache is $XDG_CACHE_HOME, else
# ~/.cache, /velk-intro-win/KEY)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/debian_source.bash"

host=x86_64-w64-mingw32
version_of() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }
source_of() { dpkg-query -W -f='${source:Package}' "$1" 2>/dev/null; }
for p in libsdl2-dev libpng-dev libxmp-dev libgtest-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev; do
  [ -n "$(version_of "$p")" ] || { echo "windows_prefix.sh: $p is not installed (make windows installs it)" >&2; exit 1; }
done
key="sdl2-$(version_of libsdl2-dev)_png-$(version_of libpng-dev)_xmp-$(version_of libxmp-dev)_gtest-$(version_of libgtest-dev)_gcc-$(version_of g++-mingw-w64-x86-64-posix)_z-$(version_of libz-mingw-w64-dev)"
key=$(printf '%s' "$key" | tr -c 'A-Za-z0-9._+-' '_')
cache=${XDG_CACHE_HOME:-$HOME/.cache}/velk-intro-win
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# One build at a time (several checkouts may ask at once); the one that waited finds it done.
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

echo "make windows: building SDL2, libpng and libxmp for Windows from Debian's sources into $prefix (a few minutes, once)" >&2
work=$(mktemp -d "$cache/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/stage
jobs=${JOBS:-$(nproc)}
fetch_debian_sources "$work/apt" "$work/src" \
  "$(source_of libsdl2-dev)=$(version_of libsdl2-dev)" \
  "$(source_of libpng-dev)=$(version_of libpng-dev)" \
  "$(source_of libxmp-dev)=$(version_of libxmp-dev)"

export CC=$host-gcc-posix CXX=$host-g++-posix
# PREFIX as the libraries' own prefix (their pkg-config files name it), installed into the stage.
build_autotools() {
  local name=$1
  shift
  local dir log=$work/$name.log
  dir=$(unpack_debian_source "$work/src" "$name")
  echo "  $name" >&2
  (cd "$dir" && ./configure --host=$host --prefix="$prefix" "$@" CFLAGS="-O2" && make -j "$jobs" && make install DESTDIR="$stage") \
    >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
  mkdir -p "$stage$prefix/licences"
  cp "$dir/debian/copyright" "$stage$prefix/licences/$name.copyright"
}
build_autotools "$(source_of libsdl2-dev)" --disable-static
build_autotools "$(source_of libpng-dev)" --disable-static
build_autotools "$(source_of libxmp-dev)" --disable-static --disable-depackers

echo "  googletest" >&2
cat > "$work/toolchain.cmake" <<CMAKE
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER $CC)
set(CMAKE_CXX_COMPILER $CXX)
set(CMAKE_RC_COMPILER $host-windres)
CMAKE
cmake -S /usr/src/googletest -B "$work/gtest" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF >"$work/gtest.log" 2>&1 &&
  cmake --build "$work/gtest" -j "$jobs" >>"$work/gtest.log" 2>&1 &&
  DESTDIR="$stage" cmake --install "$work/gtest" >>"$work/gtest.log" 2>&1 || { tail -n 40 "$work/gtest.log" >&2; exit 1; }

mkdir -p "$stage$prefix/source"
cp "$work/src"/*.dsc "$work/src"/*.tar.* "$stage$prefix/source/"
rm -rf "$prefix"
mv "$stage$prefix" "$prefix"
touch "$prefix/.complete"
echo "$prefix"
