#!/usr/bin/env bash
# make-assets with bad luck: a full disk, a FIFO or a symbolic link among the targets, new folders
# it fails in, stop signals, a killed run, closed standard descriptors, standard output that
# cannot be written, a folder that cannot be made. For
# each: the status, the one-line message, and the folder afterwards: the six data files all
# new or all as they were, and no temporary file.
# Usage: assets_faults.sh BUILD_DIR [SOURCE_DIR]
set -euo pipefail

source "$(dirname "$0")/test_helpers.bash"
enter_mount_namespace "$@"
make_tmp

build=$(cd "$1" && pwd)
assets="$build/make-assets"

names="intro.mod pal.spr ruvo.spr ruvoin.spr text.spr velk.spr"

# The folder holds the old files, exactly, and nothing else.
as_before() {
    local dir=$1 name=$2
    for f in $names; do [ "$(cat "$dir/$f")" = "old $f" ] || fail "$name: $f changed"; done
    [ "$(ls -A "$dir" | wc -l)" = 6 ] || fail "$name: the folder holds $(ls -A "$dir" | tr '\n' ' ')"
}
fill_old() { for f in $names; do echo "old $f" >"$1/$f"; done; }

# check NAME STATUS MESSAGE-REGEX: the last run's status and message.
check() {
    local name=$1 status=$2 says=$3
    [ "$last_status" = "$status" ] || fail "$name: status $last_status, expected $status ($(cat "$tmp/err"))"
    [ "$(wc -l <"$tmp/err")" = 1 ] || fail "$name: not one line: $(cat "$tmp/err")"
    grep -Eq "^make-assets: .*$says" "$tmp/err" || fail "$name: message '$(cat "$tmp/err")' lacks '$says'"
}

run() {
    set +e
    "$@" >"$tmp/out" 2>"$tmp/err"
    last_status=$?
    set -e
}

# A full disk: the files written before the failure are not renamed into place either.
if mount_full 200k; then
    fill_old "$full"
    run "$assets" "$full"
    check "full disk" 1 "cannot write $full/[a-z]+\.(spr|mod): No space left on device; nothing written"
    as_before "$full" "full disk"
    umount "$full"
else
    echo "assets_faults: no tmpfs could be mounted; the full-disk case is skipped"
fi

# A FIFO (or any other file that is not regular) under a target's name is refused at once.
dir="$tmp/fifo"
mkdir "$dir"
fill_old "$dir"
rm "$dir/intro.mod"
mkfifo "$dir/intro.mod"
run "$assets" "$dir"
check "a FIFO among the targets" 1 "$dir/intro.mod is not a regular file; nothing written"
[ -p "$dir/intro.mod" ] || fail "a FIFO among the targets: the FIFO was replaced"
rm "$dir/intro.mod"
echo "old intro.mod" >"$dir/intro.mod"
as_before "$dir" "a FIFO among the targets"

# A symbolic link under a target's name is refused too: the file it leads to, wherever that is,
# stays as it was, and so does the link.
dir="$tmp/link"
mkdir "$dir" "$tmp/art"
fill_old "$dir"
echo "my logo" >"$tmp/art/my-logo.spr"
rm "$dir/velk.spr"
ln -s ../art/my-logo.spr "$dir/velk.spr"
run "$assets" "$dir"
check "a link among the targets" 1 "$dir/velk.spr is a symbolic link, not a regular file; nothing written"
[ -L "$dir/velk.spr" ] && [ "$(cat "$tmp/art/my-logo.spr")" = "my logo" ] || fail "a link among the targets: the link or its file changed"
rm "$dir/velk.spr"
echo "old velk.spr" >"$dir/velk.spr"
as_before "$dir" "a link among the targets"

# A folder whose name holds a line break: the message stays one line, the break written \n.
dir="$tmp/line"$'\n'"break"
mkdir "$dir"
ln -s ../art/my-logo.spr "$dir/velk.spr"
run "$assets" "$dir"
check "a link in a folder named with a line break" 1 'line\\nbreak/velk.spr is a symbolic link'
run "$assets" $'--x\ny'
check "an unknown option with a line break" 2 'unknown option --x\\ny$'

# A failure into folders the run made takes them back; the folder above them stays.
mkdir "$tmp/above"
run bash -c "ulimit -f 100; exec '$assets' '$tmp/above/a/b/c'"
check "into new folders, over ulimit -f" 1 "File too large; nothing written"
[ -d "$tmp/above" ] && [ -z "$(ls -A "$tmp/above")" ] || fail "into new folders: left $(ls -AR "$tmp/above")"

# launch NAME DIR: make-assets --preview into DIR in the background (pid), once its lock is
# there: the previews make the run long enough to see its temporary files.
launch() {
    "$assets" --preview "$2" >"$tmp/out" 2>"$tmp/err" &
    pid=$!
    until ls -A "$2" | grep -q '^\.~.*\.lock$'; do
        kill -0 "$pid" 2>/dev/null || fail "$1: make-assets ended before its temporary files appeared"
        sleep 0.01
    done
}

# A stop signal once the run's temporary files are there: 128 + the signal, the old files as
# they were, nothing else left.
for sig in INT TERM HUP QUIT USR1 USR2 ALRM; do
    dir="$tmp/stop-$sig"
    mkdir "$dir"
    fill_old "$dir"
    launch "SIG$sig" "$dir"
    kill -"$sig" "$pid"
    set +e
    wait "$pid"
    last_status=$?
    set -e
    check "SIG$sig" $((128 + $(kill -l "$sig"))) "interrupted; nothing written"
    as_before "$dir" "SIG$sig"
done

# What a killed run left is removed by the next run into the folder.
dir="$tmp/killed"
mkdir "$dir"
launch SIGKILL "$dir"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
[ -n "$(ls -A "$dir" | grep '^\.')" ] || fail "SIGKILL: nothing was left to remove"
run "$assets" "$dir"
[ "$last_status" = 0 ] || fail "after SIGKILL: status $last_status"
[ -z "$(ls -A "$dir" | grep '^\.')" ] || fail "after SIGKILL: left $(ls -A "$dir" | grep '^\.' | tr '\n' ' ')"
for f in $names; do cmp -s "$dir/$f" "$build/data/$f" || fail "after SIGKILL: $f is not new"; done

# Closed standard descriptors: the same files as the build's.
dir="$tmp/closed"
set +e
"$assets" "$dir" <&- >&- 2>&-
last_status=$?
set -e
[ "$last_status" = 0 ] || fail "closed descriptors: status $last_status"
for f in $names; do cmp -s "$dir/$f" "$build/data/$f" || fail "closed descriptors: $f differs from the build's"; done
[ "$(ls -A "$dir" | wc -l)" = 6 ] || fail "closed descriptors: the folder holds $(ls -A "$dir" | tr '\n' ' ')"

# Writing over older files replaces them all.
dir="$tmp/over"
mkdir "$dir"
fill_old "$dir"
run "$assets" "$dir"
[ "$last_status" = 0 ] || fail "over old files: status $last_status"
for f in $names; do cmp -s "$dir/$f" "$build/data/$f" || fail "over old files: $f is not new"; done

run bash -c "'$assets' --help >/dev/full"
check "--help into a full device" 1 "cannot write the standard output: No space left on device"
touch "$tmp/plain"
run "$assets" "$tmp/plain/deeper"
check "a folder under a plain file" 1 "cannot make the folder $tmp/plain/deeper: Not a directory"

echo "assets_faults: ok"
