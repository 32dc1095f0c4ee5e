#!/usr/bin/env bash
# `make web`: the page in build-web/site/ (index.html, the JavaScript and WebAssembly, the
# glyphs, and the six data files that the native make-assets wrote into build/data).
# Usage: build_web.sh NATIVE_BUILD_DIR JOBS   (the page's folder is the web preset's, build-web)
set -euo pipefail
cd "$(dirname "$0")/.."
native=$1
web=build-web
jobs=${2:-4}

if ! command -v emcc >/dev/null; then
  echo "make web needs Debian's emscripten package (apt-get install emscripten)" >&2
  exit 1
fi
# emcc's optimiser looks for its node modules here; the machine's node does not by itself.
export NODE_PATH=/usr/share/nodejs

JOBS=$jobs bash scripts/web_libxmp.sh "$PWD/$web/libxmp"
# The help panel's rows come from the native build's make-man, written from the key table.
cmake --preset web -DINTRO_PAGE_KEYS="$(cd "$native" && pwd)/page/keys.html" >"$web.configure.log" 2>&1 ||
  { cat "$web.configure.log" >&2; exit 1; }
rm -f "$web.configure.log"
cmake --build "$web" -j "$jobs"
mkdir -p "$web/site/data"
cp "$native/data/"* "$web/site/data/"  # what make-assets wrote: the six data files
# The project's source as the page was built from it (the tracked files, with any change not
# yet committed), beside libxmp's under source/, for the licences page; not part of the site's
# size.
version=$(sed -n 's/^project(velk_intro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
archive="$web/site/source/velk-intro-$version.tar.gz"
if tree=$(git stash create 2>/dev/null) && tree=${tree:-$(git rev-parse HEAD 2>/dev/null)}; then
  mkdir -p "$web/site/source"
  git archive --format=tar.gz --prefix="velk-intro-$version/" -o "$archive.tmp" "$tree"
  mv "$archive.tmp" "$archive"
else
  echo "make web: not a git checkout, so no source archive beside the site" >&2
fi
echo "The page is in $web/site/ (make serve-web serves it on http://127.0.0.1:8000/)"
