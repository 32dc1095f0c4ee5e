#!/usr/bin/env bash
# intro's command line without any display: --help and --version answer on standard output
# with status 0 and open no window (--help names the keys and the scenes; status 1 and one line
# when standard output cannot take them); a bad option or value gives one line on standard error
# and status 2, a missing --data folder one line and status 1.
# Usage: command_line_intro.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
intro="$build/intro"
[ -x "$intro" ] || { echo "SKIP: $intro is not built"; exit 0; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
version=$(sed -n 's/^project(velk_intro VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

failures=0
fail() {
    echo "command_line_intro: $*" >&2
    failures=$((failures + 1))
}

# check STATUS STDOUT-PATTERN STDERR-PATTERN ARGS...: an empty pattern means that stream must be
# empty; a message on standard error must be a single line.
check() {
    local want=$1 out_pattern=$2 err_pattern=$3
    shift 3
    (cd "$tmp" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$intro" "$@" >"$tmp/out" 2>"$tmp/err")
    local status=$?
    [ "$status" = "$want" ] || fail "intro $*: status $status, not $want ($(cat "$tmp/err"))"
    if [ -z "$out_pattern" ]; then
        [ ! -s "$tmp/out" ] || fail "intro $*: unexpected standard output: $(head -n 3 "$tmp/out")"
    else
        grep -Eq -- "$out_pattern" "$tmp/out" || fail "intro $*: standard output lacks /$out_pattern/: $(head -n 3 "$tmp/out")"
    fi
    if [ -z "$err_pattern" ]; then
        [ ! -s "$tmp/err" ] || fail "intro $*: unexpected standard error: $(cat "$tmp/err")"
    else
        [ "$(wc -l <"$tmp/err")" = 1 ] || fail "intro $*: standard error is not one line: $(cat "$tmp/err")"
        grep -Eq -- "$err_pattern" "$tmp/err" || fail "intro $*: standard error lacks /$err_pattern/: $(cat "$tmp/err")"
    fi
}

check 0 '^usage: intro ' '' --help
check 0 '--fullscreen' '' -h
check 0 '--window WxH' '' --help --no-sound
check 0 "^intro $version\$" '' --version
check 0 "^intro $version\$" '' --fullscreen --version
check 2 '' '^intro: unknown option --bogus \(try --help\)$' --bogus
check 2 '' '^intro: unknown option show.mp4' show.mp4
check 2 '' '--data needs a value' --data
check 2 '' "bad --data ''" --data=
check 2 '' '--fullscreen takes no value' --fullscreen=yes
check 2 '' '--window needs a value' --window
for size in 640 640x x480 0x480 640x0 -640x480 640x480x2 16385x480 640X480 ' 640x480' 99999999999x1; do
    check 2 '' "^intro: bad --window '$size'" --window "$size"
done
check 2 '' '^intro: bad --window' --window=abc --help
# The scenes are named in --help and in the --from error.
check 0 'pull-back-reveal, wave-curtain, close-in' '' --help
check 0 'Space, k +pause / go on' '' --help
check 2 '' "^intro: bad --from 'plasma': .*\\(pull-back-reveal, wave-curtain, .*text-scroller\\)" --from plasma
check 1 '' '^intro: the data folder .*/missing is missing or not a folder$' --data "$tmp/missing"
touch "$tmp/plain"
check 1 '' 'is missing or not a folder' --data "$tmp/plain"
# A value with a line break in it stays on the one line, written \n.
check 2 '' "^intro: unknown option --x\\\\ny " $'--x\ny'
check 2 '' "^intro: bad --from 'a\\\\nb'" --from $'a\nb'
check 1 '' '^intro: the data folder .*/no\\nsuch is missing or not a folder$' --data "$tmp/no"$'\n'"such"
for args in --help --version; do
    (cd "$tmp" && env -u DISPLAY "$intro" $args >/dev/full 2>"$tmp/err")
    status=$?
    [ "$status" = 1 ] || fail "intro $args >/dev/full: status $status, not 1"
    [ "$(wc -l <"$tmp/err")" = 1 ] && grep -q '^intro: cannot write the standard output: No space left on device$' "$tmp/err" ||
        fail "intro $args >/dev/full: standard error: $(cat "$tmp/err")"
done
# A good command line gets as far as the display, and only that is reported.
check 1 '' 'intro-render' --window 640x480 --no-sound --data "$tmp"

[ "$failures" = 0 ] || exit 1
echo "command_line_intro: every case as expected"
