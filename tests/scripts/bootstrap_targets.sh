#!/usr/bin/env bash
# The bootstrap installs what the asked-for make targets need: a run gets the build's packages,
# not the web toolchain, a browser, clang or lintian; each target gets its own tools;
# `all` (what CI asks for) gets every package any target names.
# Usage: bootstrap_targets.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

source_dir=$(cd "$2" && pwd)
source "$(dirname "$0")/test_helpers.bash"

list() { bash "$source_dir/scripts/bootstrap.sh" --list "$@"; }
build=$(list)
all=$(list all)

# case TARGETS WANTED UNWANTED: the packages for TARGETS hold the build's, every WANTED and no UNWANTED.
check() {
    local targets=$1 got p
    got=$(list $targets)
    for p in $build $2; do grep -qx "$p" <<<"$got" || fail "$targets: $p is missing: $(echo $got)"; done
    for p in $3; do grep -qx "$p" <<<"$got" && fail "$targets: $p is installed: $(echo $got)"; done
    # Nothing outside what CI installs.
    for p in $got; do grep -qx "$p" <<<"$all" || fail "$targets: $p is not among all's packages"; done
}
#     targets     wanted                                        unwanted
check run         "libsdl2-dev libxmp-dev libpng-dev"           "emscripten chromium clang lintian xvfb ffmpeg libgtest-dev"
check build       ""                                            "emscripten chromium clang lintian"
check render      "ffmpeg"                                      "emscripten chromium clang lintian"
check test        "libgtest-dev xvfb xdotool ffmpeg openmpt123 imagemagick lintian"  "emscripten chromium clang"
check test-asan   "libgtest-dev"                                "emscripten chromium"
check fuzz        "clang libclang-rt-14-dev"                    "emscripten chromium lintian"
check package     "lintian dpkg-dev file"                       "emscripten chromium clang"
check web         "emscripten nodejs"                   "chromium clang lintian"
check test-web    "emscripten nodejs chromium chromium-driver python3-selenium"  "clang lintian"
check "run web"   "emscripten"                                  "chromium clang"
check windows-package "g++-mingw-w64-x86-64-posix wine64 nsis nasm"  "emscripten chromium clang"
check all         "emscripten chromium clang lintian xvfb libbenchmark-dev"     ""
echo "bootstrap_targets: each target's packages as expected"
