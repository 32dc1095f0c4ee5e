#!/usr/bin/env bash
# Installs the Debian packages that the asked-for make targets need (all of them for `all`);
# apt-get only when something is missing.
# Usage: bootstrap.sh [TARGET...]   e.g. bootstrap.sh run; without a target, what a build needs.
# The Makefile passes its goals; .ci/run asks for all. --list prints the packages and installs
# nothing.
set -euo pipefail

list=0
if [ "${1:-}" = --list ]; then
    list=1
    shift
fi

build=(build-essential cmake pkg-config git libsdl2-dev libxmp-dev libpng-dev)
# The tests: GoogleTest and Benchmark, the independent tools the tests compare with, the
# window tests' X server and tools, and what the package test unpacks and checks.
test=(libgtest-dev libgmock-dev libbenchmark-dev
      ffmpeg openmpt123 imagemagick
      xvfb xauth x11-apps x11-utils xdotool openbox
      lintian dpkg-dev file man-db)
clang=(clang libclang-rt-14-dev)
package=(lintian dpkg-dev file man-db)
web=(emscripten nodejs)
browser=(chromium chromium-driver python3-selenium)
format=(clang-format)  # scripts/check_format.sh
# The Windows build: the cross compiler, Wine to run its programs and tests, NSIS for the
# installer, nasm for x264's and ffmpeg's assembly (its MP4 part), zlib for mingw, and what the
# libraries' Debian sources are built with.
windows=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 nsis nasm libz-mingw-w64
         libz-mingw-w64-dev libgtest-dev dpkg-dev xxd zip unzip xvfb xauth xdotool)

packages=("${build[@]}")
[ $# -gt 0 ] || set -- build
for target in "$@"; do
    case $target in
        render) packages+=(ffmpeg) ;;
        test | test-asan | test-tsan) packages+=("${test[@]}") ;;
        bench) packages+=(libbenchmark-dev) ;;
        fuzz) packages+=("${clang[@]}") ;;
        package) packages+=("${package[@]}") ;;
        web | serve-web) packages+=("${web[@]}") ;;
        test-web) packages+=("${web[@]}" "${browser[@]}") ;;
        windows | windows-package | test-windows) packages+=("${windows[@]}") ;;
        all | bootstrap) packages+=("${test[@]}" "${clang[@]}" "${package[@]}" "${web[@]}" "${browser[@]}" "${format[@]}" "${windows[@]}") ;;
        *) ;;  # run, build, configure, clean and the like: the build's own packages
    esac
done

if [ "$list" = 1 ]; then
    printf '%s\n' "${packages[@]}" | sort -u
    exit 0
fi

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
