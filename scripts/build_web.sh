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
cmake --preset web >"$web.configure.log" 2>&1 ||
  { cat "$web.configure.log" >&2; exit 1; }
rm -f "$web.configure.log"
cmake --build "$web" -j "$jobs"
mkdir -p "$web/site/data"
cp "$native/data/"* "$web/site/data/"  # what make-assets wrote: the six data files
echo "The page is in $web/site/ (make serve-web serves it on http://127.0.0.1:8000/)"
