#!/usr/bin/env bash
# The .deb: CPack makes velk-intro_<version>_<arch>.deb; unpacked with dpkg-deb -x its files
# are where they belong, the programs are stripped, the renderer runs the show from there with
# its installed data and calls itself by its installed name (so does the window), the control
# fields say what the package needs; lintian finds no error and no missing hardening.
# Usage: package_deb.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
source "$(dirname "$0")/test_helpers.bash"
make_tmp

for tool in cpack dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/bootstrap.sh installs it)"
done
[ -x "$build/intro" ] || { echo "SKIP: the package needs intro, which is not built"; exit 0; }

version=$(sed -n 's/^project(velk_intro VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
arch=$(dpkg --print-architecture)
deb="$tmp/velk-intro_${version}_${arch}.deb"
(cd "$build" && cpack -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1) || fail "cpack failed: $(tail -n 20 "$tmp/cpack.log")"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$tmp")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velk-intro ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
for dep in libsdl2-2.0-0 libxmp4 libpng16-16 libc6; do
    field Depends | tr ',' '\n' | grep -q "^ *$dep\b" || fail "Depends lacks $dep: $(field Depends)"
done
field Recommends | grep -q ffmpeg || fail "ffmpeg is not recommended: $(field Recommends)"
field Depends | grep -q ffmpeg && fail "ffmpeg is a dependency"
[ -n "$(field Description | sed -n 2p)" ] || fail "no long description"

root="$tmp/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/velk-intro usr/bin/velk-intro-render \
         usr/share/velk-intro/intro.mod usr/share/velk-intro/pal.spr usr/share/velk-intro/ruvo.spr \
         usr/share/velk-intro/ruvoin.spr usr/share/velk-intro/text.spr usr/share/velk-intro/velk.spr \
         usr/share/man/man6/velk-intro.6.gz usr/share/man/man1/velk-intro-render.1.gz \
         usr/share/applications/velk-intro.desktop usr/share/icons/hicolor/256x256/apps/velk-intro.png \
         usr/share/doc/velk-intro/copyright usr/share/doc/velk-intro/changelog.gz \
         usr/share/doc/velk-intro/README.md usr/share/doc/velk-intro/LICENSE \
         usr/share/velk-intro/fonts/default8x16.psf usr/share/velk-intro/fonts/GPL-2; do
    [ -f "$root/$f" ] || fail "$f is not in the package"
done
[ ! -e "$root/usr/bin/make-assets" ] || fail "make-assets is in the package"
for exe in velk-intro velk-intro-render; do
    file "$root/usr/bin/$exe" | grep -q ", stripped" || fail "$exe is not stripped: $(file "$root/usr/bin/$exe")"
done
zcat "$root/usr/share/doc/velk-intro/changelog.gz" | head -n 1 | grep -q "^velk-intro ($version)" ||
    fail "the changelog's first entry is not $version"
cmp -s "$root/usr/share/velk-intro/fonts/default8x16.psf" "$source_dir/data/fonts/default8x16.psf" ||
    fail "the installed text face differs from the repository's"
field Depends | grep -q unifont && fail "the package still depends on unifont"
grep -q "LGPL-2.1" "$root/usr/share/doc/velk-intro/copyright" &&
    grep -q "^Files: data/fonts/\*" "$root/usr/share/doc/velk-intro/copyright" &&
    grep -q "^License: GPL-2" "$root/usr/share/doc/velk-intro/copyright" ||
    fail "the copyright file does not list libxmp's and the text face's licences"
# The man pages and --help agree: every option --help lists is in the page's OPTIONS, the
# page's exit statuses are --help's, and groff finds nothing to warn of.
for page in man6/velk-intro.6 man1/velk-intro-render.1; do
    program=$(basename "${page%.*}")
    manual="$root/usr/share/man/$page.gz"
    zcat "$manual" | groff -man -ww -z 2>"$tmp/groff" || fail "$page: groff failed: $(cat "$tmp/groff")"
    [ ! -s "$tmp/groff" ] || fail "$page: groff warns: $(cat "$tmp/groff")"
    MANWIDTH=200 man -l "$manual" 2>/dev/null | col -b >"$tmp/man.txt"
    "$root/usr/bin/$program" --help >"$tmp/help.txt"
    sed -n '/^OPTIONS/,/^[A-Z]/p' "$tmp/man.txt" >"$tmp/man-options.txt"
    for option in $(grep -oE '^  --[a-z-]+' "$tmp/help.txt"); do
        grep -qE "^ +$option( |,|$)" "$tmp/man-options.txt" || fail "$page lacks $option, which --help lists"
    done
    for option in $(grep -oE '^ +--[a-z-]+' "$tmp/man-options.txt"); do
        grep -qE "^  $option( |,|$)" "$tmp/help.txt" || fail "$page lists $option, which --help does not"
    done
    help_status=$(sed -n '/^Exit status /,/\.$/p' "$tmp/help.txt" | tr -s ' \n' ' ' | sed 's/^Exit status //; s/ $//')
    man_status=$(sed -n '/^EXIT STATUS/,/^[A-Z]/{/^ /p}' "$tmp/man.txt" | tr -s ' \t\n' ' ' | sed 's/^ //; s/ $//')
    [ -n "$help_status" ] && [ "$help_status" = "$man_status" ] ||
        fail "$page: exit statuses '$man_status', --help: '$help_status'"
done

# The installed README is the user's guide: the warning, how to play, the keys, the renderer,
# in the installed names, and nothing of the build tree.
guide="$root/usr/share/doc/velk-intro/README.md"
for words in "Photosensitivity warning" "velk-intro --fullscreen" "F11" "F12" "velk-intro-render --out"; do
    grep -qF -- "$words" "$guide" || fail "the installed guide lacks '$words'"
done
grep -qE 'make (run|test)|build/|cmake' "$guide" && fail "the installed guide speaks of the build: $(grep -E 'make (run|test)|build/|cmake' "$guide")"
icon_size=$(file "$root/usr/share/icons/hicolor/256x256/apps/velk-intro.png")
[[ $icon_size == *"256 x 256"* ]] || fail "the icon is not 256x256: $icon_size"

# The unpacked renderer plays from the unpacked data, from a folder of its own.
mkdir "$tmp/elsewhere"
(cd "$tmp/elsewhere" && "$root/usr/bin/velk-intro-render" --scenes >"$tmp/scenes" 2>"$tmp/err") ||
    fail "the unpacked velk-intro-render failed: $(cat "$tmp/err")"
"$build/intro-render" --data "$build/data" --scenes >"$tmp/reference"
cmp -s "$tmp/scenes" "$tmp/reference" || fail "the unpacked renderer's scene list differs from the build's"
[ ! -s "$tmp/err" ] || fail "the unpacked renderer said: $(cat "$tmp/err")"

# The unpacked programs call themselves by their installed names, the renderer hint included.
# name_case PROGRAM STATUS PATTERN ARGS...: the run's status, and PATTERN in what it printed.
name_case() {
    local program=$1 want=$2 pattern=$3 status=0
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$root/usr/bin/$program" "$@" >"$tmp/out" 2>&1 || status=$?
    [ "$status" = "$want" ] && grep -q -- "$pattern" "$tmp/out" ||
        fail "$program $*: status $status, not $want, or no '$pattern' in: $(cat "$tmp/out")"
    grep -qE '(^|[ (])intro-render|^intro(-render)?[: ]' "$tmp/out" &&
        fail "$program $*: a build-tree name in: $(cat "$tmp/out")"
    return 0
}
name_case velk-intro 0 "^velk-intro $version$" --version
name_case velk-intro-render 0 "^velk-intro-render $version$" --version
name_case velk-intro 0 "^usage: velk-intro \[options\]" --help
name_case velk-intro 0 "display use velk-intro-render\.$" --help
name_case velk-intro-render 0 "^usage: velk-intro-render \[options\]" --help
name_case velk-intro-render 0 "^Example: velk-intro-render --out show.mp4$" --help
name_case velk-intro 2 "^velk-intro: unknown option --bogus (try --help)$" --bogus
name_case velk-intro-render 2 "^velk-intro-render: unknown option --bogus (try --help)$" --bogus
name_case velk-intro 1 "^velk-intro: cannot open a window .* use velk-intro-render$" --no-sound
name_case velk-intro-render 1 "^velk-intro-render: cannot write .*x.wav" --wav "$tmp/no/such/folder/x.wav" --to 0.1

if command -v lintian >/dev/null; then
    lintian -I --pedantic "$deb" >"$tmp/lintian" 2>&1 || true
    if grep -q "^E:" "$tmp/lintian"; then fail "lintian: $(grep "^E:" "$tmp/lintian")"; fi
    # An optimised build has Debian's hardening flags: fortified functions, immediate binding
    # (the sanitizer builds keep their own).
    if grep -qE '^CMAKE_BUILD_TYPE:STRING=(Release|RelWithDebInfo|MinSizeRel)$' "$build/CMakeCache.txt" &&
        grep -q "hardening-" "$tmp/lintian"; then
        fail "lintian: $(grep "hardening-" "$tmp/lintian")"
    fi
    echo "lintian: $(grep -c "^[WE]:" "$tmp/lintian") warnings or errors, $(grep -c "^[IP]:" "$tmp/lintian") notes"
else
    fail "lintian is missing (scripts/bootstrap.sh installs it)"
fi
echo "package_deb: $(basename "$deb"), $(stat -c %s "$deb") bytes, installs $(field Installed-Size) KiB"
