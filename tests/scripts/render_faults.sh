#!/usr/bin/env bash
# intro-render with bad luck: one table of faults (outputs that clash, devices and FIFOs, a full
# disk, ffmpeg failing, missing or writing no MP4, a sound encoder that dies, stop signals at
# several points and every stop signal, `ulimit -f`, `-n` and `-v`, a killed run's leftovers, a
# reused frames folder and a kill in the middle of its swap, missing data files and a huge
# module, names too long or with line breaks, closed standard descriptors).
# For each: the status, the one-line message, and what is on disk afterwards: no file under its
# final name that is not whole, no temporary file, the files that were there and the data files
# as they were.
# Usage: render_faults.sh BUILD_DIR [SOURCE_DIR]
set -euo pipefail

source "$(dirname "$0")/test_helpers.bash"
enter_mount_namespace "$@"
make_tmp

build=$(cd "$1" && pwd)
render="$build/intro-render"

data="$tmp/data"
mkdir "$data"
for f in intro.mod pal.spr ruvo.spr ruvoin.spr text.spr velk.spr; do cp "$build/data/$f" "$data/"; done
work="$tmp/work"
mkdir "$work"
have_full=0
if mount_full 1m; then have_full=1; fi

# A fake ffmpeg: reads its standard input to the end (the sound's encoder, a chunk's), notes its process and group, writes the start of an MP4 under the name it was given,
# then does what FAKE_MODE says: hang, fail, empty (write nothing, succeed), junk (write what
# is no MP4), sound-killed (the sound's encoder is killed, the chunks' never end).
fakebin="$tmp/fakebin"
mkdir "$fakebin"
cat >"$fakebin/ffmpeg" <<'EOF'
#!/usr/bin/env bash
for out; do :; done
out=${out#file:}
echo "$$ $(ps -o pgid= -p $$ | tr -d ' ')" >"$FAKE_LOG"
role=chunk
case " $* " in *" s16le "*) role=sound ;; *" concat "*) role=join ;; esac
cat >/dev/null
case "$FAKE_MODE" in
empty) exit 0 ;;
junk) printf partial >"$out"; exit 0 ;;
sound-killed)
    [ "$role" = sound ] && kill -KILL $$
    [ "$role" = chunk ] && exec sleep 600 ;;
esac
printf '\000\000\000\020ftypisom\000\000\002\000partial' >"$out"
case "$FAKE_MODE" in
hang) sleep 60 ;;
fail) echo "fake encoder gave up" >&2; exit 1 ;;
esac
EOF
chmod +x "$fakebin/ffmpeg"
nobin="$tmp/nobin"
mkdir "$nobin"
export FAKE_LOG="$tmp/fake.log"

checksums() { (cd "$1" && find . -type f ! -path './.*' -exec sha1sum {} + 2>/dev/null | sort); }
data_sums=$(checksums "$data")

# The files each case starts with; every case must leave them as they are.
reset_work() {
    rm -rf "$work"
    mkdir "$work"
    echo old >"$work/keep.raw"
    echo old >"$work/keep.wav"
    [ "$have_full" = 1 ] && { find "$full" -mindepth 1 -delete; echo old >"$full/keep.raw"; }
    rm -f "$FAKE_LOG"
    return 0
}

# After a case: no temporary file anywhere, the data and the kept files as they were.
check_disk() {
    local name=$1 temps
    temps=$(find "$work" "$full" "$data" -name '.*' -type f)
    [ -z "$temps" ] || fail "$name: temporary files left: $temps"
    [ "$(checksums "$data")" = "$data_sums" ] || fail "$name: a data file changed"
    [ "$(cat "$work/keep.raw")" = old ] || fail "$name: keep.raw changed"
    [ "$(cat "$work/keep.wav")" = old ] || fail "$name: keep.wav changed"
    if [ "$have_full" = 1 ] && [ -e "$full/keep.raw" ]; then
        [ "$(cat "$full/keep.raw")" = old ] || fail "$name: full/keep.raw changed"
    fi
    if [ -s "$FAKE_LOG" ]; then
        local pid
        pid=$(cut -d' ' -f1 "$FAKE_LOG")
        ! kill -0 "$pid" 2>/dev/null || fail "$name: ffmpeg is still running"
    fi
}

# Paths (in the work folder) that must not exist / must exist after a case.
absent() { for p; do [ ! -e "$work/$p" ] || fail "$case_name: $p exists"; done; }
present() { for p; do [ -s "$work/$p" ] || fail "$case_name: $p is missing or empty"; done; }

last_err=""
last_status=0
# expect NAME STATUS MESSAGE-REGEX [ENV=VALUE ...] -- ARGS: runs in the work folder.
expect() {
    case_name=$1
    local status=$2 says=$3
    shift 3
    local env=()
    while [ "$1" != -- ]; do env+=("$1"); shift; done
    shift
    set +e
    (cd "$work" && env "${env[@]}" "$render" --quiet --data "$data" "$@" >"$tmp/out" 2>"$tmp/err")
    last_status=$?
    set -e
    check_result "$status" "$says"
}

check_result() {
    local status=$1 says=$2
    last_err=$(cat "$tmp/err")
    [ "$last_status" = "$status" ] || fail "$case_name: status $last_status, expected $status ($last_err)"
    if [ -n "$says" ]; then
        [ "$(wc -l <"$tmp/err")" = 1 ] || fail "$case_name: not one line: $last_err"
        grep -Eq "^intro-render: .*$says" "$tmp/err" || fail "$case_name: message '$last_err' lacks '$says'"
    fi
    check_disk "$case_name"
}

# stop NAME SIGNAL DELAY [ENV=VALUE ...] -- ARGS: starts a render in its own session (as a
# terminal would run it) and sends the signal to its whole process group after DELAY seconds.
stop() {
    case_name=$1
    local sig=$2 delay=$3
    shift 3
    local env=()
    while [ "$1" != -- ]; do env+=("$1"); shift; done
    shift
    (cd "$work" && exec env "${env[@]}" setsid "$render" --quiet --data "$data" "$@" >"$tmp/out" 2>"$tmp/err") &
    local pid=$!
    sleep "$delay"
    kill -"$sig" -- -"$pid" 2>/dev/null || kill -"$sig" "$pid"
    local waited=0
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 50 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "$case_name: did not stop after SIG$sig"; }
    set +e
    wait "$pid"
    last_status=$?
    set -e
    local expected=130
    [ "$sig" = TERM ] && expected=143
    check_result "$expected" "interrupted"
}

reset_work
expect "reference" 0 "" -- --raw ref.raw --console ref.txt --to 0.5
present ref.raw ref.txt
cp "$work/ref.raw" "$work/ref.txt" "$tmp/"
records=$(stat -c %s "$tmp/ref.raw")

# The mode a plain create gives (0666 less the umask); a replaced file keeps its own; a link
# stays a link and its target is replaced.
reset_work
echo old >"$work/p.raw"
chmod 604 "$work/p.raw"
mkdir "$work/sub"
ln -s sub/real.wav "$work/link.wav"
(umask 027 && cd "$work" && "$render" --quiet --data "$data" --raw m.raw --console p.raw --wav link.wav --to 0.5)
case_name="modes and links"
[ "$(stat -c %a "$work/m.raw")" = 640 ] || fail "$case_name: a new file has mode $(stat -c %a "$work/m.raw")"
[ "$(stat -c %a "$work/p.raw")" = 604 ] || fail "$case_name: a replaced file has mode $(stat -c %a "$work/p.raw")"
cmp -s "$work/p.raw" "$tmp/ref.txt" || fail "$case_name: the replaced file is not the console text"
[ -L "$work/link.wav" ] && [ -s "$work/sub/real.wav" ] || fail "$case_name: the link was replaced"
check_disk "$case_name"

# Outputs checked before any work.
reset_work
expect "raw and wav on one path" 2 "are one file" -- --raw X.wav --wav X.wav --to 0.5
absent X.wav
expect "video and wav on one path" 2 "are one file" -- --out x.mp4 --wav x.mp4 --to 0.5
absent x.mp4
expect "wav and console on one path" 2 "are one file" -- --wav X.wav --console ./X.wav --to 0.5
ln "$work/keep.raw" "$work/same.raw"
expect "two names of one file" 2 "are one file" -- --raw keep.raw --console same.raw --to 0.5
rm "$work/same.raw"
expect "wav on a data file" 2 "is the data file" -- --wav "$data/intro.mod" --to 0.5
ln -s "$data/text.spr" "$work/link.wav"
expect "a link to a data file" 2 "is the data file" -- --wav link.wav --to 0.5
rm "$work/link.wav"
expect "one of the frames" 2 "one of the frames" -- --frames f --raw f/frame-000003.png --to 0.5
absent f
# "-" names the standard output once, for an output that can be written as a stream.
for row in "--wav --raw --console|--wav - and --raw - are one file \(the standard output\)" \
    "--console --flash-report|--console - and --flash-report - are one file" \
    "--out|--out -: the video cannot go to the standard output \(MP4 needs seeking\)" \
    "--frames|--frames -: the frames are files in a folder, not a stream"; do
    IFS='|' read -r options says <<<"$row"
    args=()
    for option in $options; do args+=("$option" -); done
    expect "$options on the standard output" 2 "$says" -- "${args[@]}" --to 0.5
    absent -
done
expect "the console to the standard output" 0 "" -- --console - --raw r.raw --to 0.5
cmp -s "$tmp/out" "$tmp/ref.txt" || fail "$case_name: standard output is not the console text"
present r.raw
rm "$work/r.raw"
absent -
expect "raw records to the standard output" 0 "" -- --raw - --to 0.5
cmp -s "$tmp/out" "$tmp/ref.raw" || fail "$case_name: standard output is not the records"
case_name="the standard output and --raw on one file"
set +e
(cd "$work" && "$render" --quiet --data "$data" --console - --raw out.txt --to 0.5 >out.txt 2>"$tmp/err")
last_status=$?
set -e
check_result 2 "--raw out.txt and --console - are one file"
rm "$work/out.txt"
mkfifo "$work/pipe.mp4"
expect "video into a FIFO" 2 "regular file or a new one" -- --out pipe.mp4 --to 0.5
rm "$work/pipe.mp4"
expect "video into a device" 2 "regular file or a new one" -- --out /dev/null --to 0.5
expect "video named .avi" 2 "name it .mp4" -- --out x.avi --to 0.5
absent x.avi
expect "wav named .mp3" 2 "name it .wav" -- --wav x.mp3 --to 0.5
# A bad --from/--to pair, whether the numbers alone show it or the survey does.
for row in "100000||the part is empty: the show ends at" "5|4|--from is not before --to" \
    "140|close-in|the part is empty: --from 140.000000000 is not before" \
    "text-scroller|1|the scene text-scroller did not start before --to"; do
    IFS='|' read -r from to says <<<"$row"
    expect "--from $from --to $to" 2 "$says" -- --from "$from" ${to:+--to "$to"} --wav w.wav
    absent w.wav
done
expect "ffmpeg missing" 1 "ffmpeg not found" PATH="$nobin" -- --out o.mp4 --wav w.wav --to 0.5
absent o.mp4 w.wav

# Names: a path too long for the files a run writes beside it is refused before any work; a
# line break in a name is written as \n in the one line that names it.
long=$work/$(printf 'd%.0s' $(seq 200))
for k in $(seq 18); do long=$long/$(printf 'd%.0s' $(seq 200)); done
mkdir -p "$long"
expect "frames in a path near PATH_MAX" 2 "the path is too long: the files written in it need [0-9]+ characters, the system takes 4095" \
    -- --frames "$long/$(printf 'v%.0s' $(seq $((4062 - ${#long}))))" --to 0.5
[ -z "$(ls "$long")" ] || fail "$case_name: something was made"
rm -rf "$work/ddd"*
expect "a line break in a name" 1 'cannot write no\\nsuch/x.raw: No such file or directory$' \
    -- --raw "$(printf 'no\nsuch')/x.raw" --to 0.5
if command -v ffmpeg >/dev/null; then
    expect "a video named with a line break" 0 "" -- --out "$(printf 'line\nbreak.mp4')" --size 64x48 --to 0.5
    present "$(printf 'line\nbreak.mp4')"
    rm "$work/$(printf 'line\nbreak.mp4')"
fi

# Devices and FIFOs are written straight into.
expect "into /dev/null" 0 "" -- --raw /dev/null --console /dev/null --to 0.5
[ -z "$(ls "$work" | grep -v '^keep')" ] || fail "into /dev/null: files were made: $(ls "$work")"
mkfifo "$work/fifo"
cat "$work/fifo" >"$tmp/got.raw" &
reader=$!
expect "a FIFO with a reader" 0 "" -- --raw fifo --to 0.5
wait "$reader"
cmp -s "$tmp/got.raw" "$tmp/ref.raw" || fail "the FIFO's reader got other records"
# A record is larger than the pipe: its write cannot end before the reader has left, whenever
# that is.
(: <"$work/fifo") &
expect "a FIFO whose reader left" 1 "Broken pipe; not written: r.txt" -- --raw fifo --console r.txt --to 0.5
absent r.txt
rm "$work/fifo"

# ffmpeg's own failures.
expect "ffmpeg fails" 1 "ffmpeg failed: fake encoder gave up; not written: w.wav, o.mp4" \
    PATH="$fakebin:$PATH" FAKE_MODE=fail -- --out o.mp4 --wav w.wav --size 64x48 --to 0.5
absent o.mp4 w.wav
expect "fake ffmpeg succeeds" 0 "" PATH="$fakebin:$PATH" FAKE_MODE=ok -- --out keep.mp4 --size 64x48 --to 0.5
printf '\000\000\000\020ftypisom\000\000\002\000partial' >"$tmp/fake.mp4"
cmp -s "$work/keep.mp4" "$tmp/fake.mp4" || fail "the video is not the file ffmpeg wrote"
rm "$work/keep.mp4"
# An ffmpeg that succeeds without an MP4, and a sound encoder that dies while the chunks are
# encoded: the failure is seen then (the chunk encoders here never end on their own).
expect "ffmpeg writes nothing" 1 "cannot write o.mp4: ffmpeg wrote nothing; not written: o.mp4" \
    PATH="$fakebin:$PATH" FAKE_MODE=empty -- --out o.mp4 --size 64x48 --to 0.5
expect "ffmpeg writes no MP4" 1 "cannot write o.mp4: what ffmpeg wrote is not an MP4; not written: o.mp4" \
    PATH="$fakebin:$PATH" FAKE_MODE=junk -- --out o.mp4 --size 64x48 --to 0.5
expect "the sound's encoder killed" 1 "the sound: ffmpeg was ended by signal 9; not written: o.mp4" \
    PATH="$fakebin:$PATH" FAKE_MODE=sound-killed -- --out o.mp4 --size 64x48 --chunk-frames 20 --to 30
absent o.mp4
# Few open files allowed, on four cores: fewer encoders while one fits, else one line. The
# limits count from the descriptors the test itself passes on (a test runner may hold some).
inherited=$(($(ls /proc/self/fd | wc -l) - 1))
for row in "7|1|too many open files" "16|0|" "20|0|"; do
    IFS='|' read -r files status says <<<"$row"
    files=$((inherited + files))
    case_name="ulimit -n $files"
    set +e
    (ulimit -n "$files" && cd "$work" && PATH="$fakebin:$PATH" FAKE_MODE=ok taskset -c 0-3 "$render" --quiet \
        --data "$data" --out o.mp4 --size 64x48 --chunk-frames 10 --to 2 >"$tmp/out" 2>"$tmp/err")
    last_status=$?
    set -e
    check_result "$status" "$says"
    if [ "$status" = 0 ]; then present o.mp4; rm "$work/o.mp4"; else absent o.mp4; fi
done

# A full disk.
if [ "$have_full" = 1 ]; then
    expect "raw on a full disk" 1 "cannot write $full/keep.raw: No space left on device" -- --raw "$full/keep.raw" --to 5
    expect "wav on a full disk" 1 "No space left on device" -- --wav "$full/w.wav" --raw r.raw --to 30
    [ ! -e "$full/w.wav" ] || fail "a cut WAV is in place"
    absent r.raw
    expect "frames on a full disk" 1 "No space left on device; not written: the frames in $full/f/g" \
        -- --frames "$full/f/g" --size 640x480 --to 5
    [ ! -e "$full/f" ] || fail "the frame folders are still there"
    if command -v ffmpeg >/dev/null; then
        expect "video on a full disk" 1 "No space left on device" -- --out "$full/x.mp4" --size 640x480 --to 30
        [ -z "$(ls "$full" | grep -v '^keep')" ] || fail "video on a full disk left $(ls "$full")"
    fi
    dd if=/dev/zero of="$full/filler" bs=64k 2>/dev/null || true
    expect "console on a full disk" 1 "No space left on device" -- --console "$full/c.txt" --to 0.5
    [ ! -e "$full/c.txt" ] || fail "a cut console text is in place"
    rm "$full/filler"
else
    echo "render_faults: no tmpfs could be mounted; the full-disk cases are skipped"
fi

# Stop signals in each phase: each ends the run with 128 + the signal, everything removed.
mkfifo "$work/fifo"
for sig in INT TERM; do
    stop "opening a FIFO ($sig)" "$sig" 0.5 -- --raw fifo --wav w.wav --to 0.5
    absent w.wav
    (sleep 3 <"$work/fifo") &
    stop "a FIFO that is not read ($sig)" "$sig" 0.7 -- --raw fifo --wav w.wav --to 2
    absent w.wav
    stop "in the survey ($sig)" "$sig" 0.05 -- --no-sound --to text-scroller --wav keep.wav
    stop "rendering ($sig)" "$sig" 1 -- --frames f --wav keep.wav --raw r.raw --size 640x480 --to 100
    absent f r.raw
    if command -v ffmpeg >/dev/null; then
        stop "mid-video ($sig)" "$sig" 1.5 -- --out o.mp4 --size 640x480 --to 100
        absent o.mp4
    fi
    stop "waiting for ffmpeg ($sig)" "$sig" 1 PATH="$fakebin:$PATH" FAKE_MODE=hang -- --out o.mp4 --size 64x48 --to 0.2
    absent o.mp4
    [ -s "$FAKE_LOG" ] || fail "the fake ffmpeg did not run"
    read -r ffmpeg_pid ffmpeg_group <"$FAKE_LOG"
    [ "$ffmpeg_pid" = "$ffmpeg_group" ] || fail "ffmpeg does not lead a process group of its own"
done
rm "$work/fifo"

# Run temporaries carry the run's tag: .NAME.~TAG.XXXXXX and .~TAG.WHAT, under the lock .~TAG.lock.
lock_tags() { find "$work" -name '.~*.lock' | sed 's|.*/\.~\(.*\)\.lock$|\1|' | sort -u; }

# launch OUT ERR ARGS: a render in its own session in the work folder, once a new run tag has
# its lock and a temporary file there (no delay: the signal comes when the files are there);
# sets run_pid and run_tag.
launch() {
    local out=$1 err=$2 before t
    shift 2
    before=$(lock_tags)
    (cd "$work" && exec setsid "$render" --quiet --data "$data" "$@" >"$out" 2>"$err") &
    run_pid=$!
    run_tag=""
    while [ -z "$run_tag" ]; do
        for t in $(lock_tags); do
            if ! grep -qx "$t" <<<"$before" && [ -n "$(find "$work" -name ".*~$t.*" ! -name ".~$t.lock")" ]; then
                run_tag=$t
            fi
        done
        [ -n "$run_tag" ] && break
        kill -0 "$run_pid" 2>/dev/null || fail "$case_name: the run ended before its temporary files appeared: $(cat "$err")"
        sleep 0.02
    done
}

# The other stop signals end a run as SIGTERM does: 128 + the signal, everything removed.
reset_work
for sig in HUP QUIT USR1 USR2 ALRM; do
    case_name="SIG$sig while rendering"
    launch "$tmp/out" "$tmp/err" --frames f --raw r.raw --wav keep.wav --size 640x480 --to 100
    kill -"$sig" -- -"$run_pid"
    set +e
    wait "$run_pid"
    last_status=$?
    set -e
    check_result $((128 + $(kill -l "$sig"))) "interrupted; not written: "
    absent f r.raw
done

# A closed terminal while the video's chunks are encoded (the case that left 17 files).
if command -v ffmpeg >/dev/null; then
    case_name="SIGHUP mid-video"
    launch "$tmp/out" "$tmp/err" --out o.mp4 --size 640x480 --to 100
    until [ -n "$(find "$work" -name ".~$run_tag.chunk-*")" ]; do
        kill -0 "$run_pid" 2>/dev/null || fail "$case_name: the run ended before its first chunk: $(cat "$tmp/err")"
        sleep 0.02
    done
    kill -HUP -- -"$run_pid"
    set +e
    wait "$run_pid"
    last_status=$?
    set -e
    check_result 129 "interrupted; not written: o.mp4"
    absent o.mp4
    ! pgrep -f -- "~$run_tag\." >/dev/null || fail "$case_name: an ffmpeg of the run is still there"
fi

# A file over `ulimit -f` fails like one on a full disk (SIGXFSZ is ignored).
case_name="a file over ulimit -f"
set +e
(ulimit -f 1000 && cd "$work" && "$render" --quiet --data "$data" --raw r.raw --wav w.wav --to 5 >"$tmp/out" 2>"$tmp/err")
last_status=$?
set -e
check_result 1 "cannot write r.raw: File too large; not written: r.raw, w.wav"
absent r.raw w.wav

# A killed run leaves its temporary files; the next run into the folder removes them, and
# nothing of a run that is still going.
reset_work
case_name="leftovers of a killed run"
launch "$tmp/live.out" "$tmp/live.err" --frames f --raw live.raw --size 640x480 --to 100
live_pid=$run_pid live_tag=$run_tag
launch "$tmp/out" "$tmp/err" --frames f --raw r.raw --size 640x480 --to 100
dead_tag=$run_tag
kill -KILL "$run_pid"
{ wait "$run_pid"; } 2>/dev/null || true
[ -n "$(find "$work" -name ".*~$dead_tag.*")" ] || fail "$case_name: the killed run left nothing to remove"
(cd "$work" && "$render" --quiet --data "$data" --raw n.raw --console f/n.txt --to 0.5)
[ -z "$(find "$work" -name ".*~$dead_tag.*")" ] || fail "$case_name: left: $(find "$work" -name ".*~$dead_tag.*")"
kill -0 "$live_pid" || fail "$case_name: the live run ended"
[ "$(find "$work" -name ".~$live_tag.lock" | wc -l)" = 2 ] || fail "$case_name: the live run's locks were touched"
[ -n "$(find "$work/f" -name ".frame-*~$live_tag.*")" ] || fail "$case_name: the live run's frames were removed"
present n.raw f/n.txt
kill -TERM -- -"$live_pid"
set +e
wait "$live_pid"
last_status=$?
set -e
cp "$tmp/live.err" "$tmp/err"
check_result 143 "interrupted"
absent live.raw f/frame-000000.png

# A killed run's encoders that still write hold its lock: the next run leaves their files, and
# once they are gone the run after removes them.
reset_work
case_name="a killed run's encoders"
PATH="$fakebin:$PATH" FAKE_MODE=hang launch "$tmp/out" "$tmp/err" --out o.mp4 --size 64x48 --to 30
until pgrep -f -- "~$run_tag\.chunk-0000" >/dev/null; do
    kill -0 "$run_pid" 2>/dev/null || fail "$case_name: the run ended before its first chunk: $(cat "$tmp/err")"
    sleep 0.02
done
kill -KILL "$run_pid"
{ wait "$run_pid"; } 2>/dev/null || true
until [ -e "$work/.~$run_tag.chunk-0000.mp4" ]; do sleep 0.02; done
(cd "$work" && "$render" --quiet --data "$data" --raw n1.raw --to 0.5)
[ -e "$work/.~$run_tag.lock" ] && [ -e "$work/.~$run_tag.chunk-0000.mp4" ] ||
    fail "$case_name: files its encoders still write were removed"
# Each encoder leads a process group of its own (its sleep inherits the lock too).
groups=$(pgrep -f -- "~$run_tag\.")
for g in $groups; do kill -KILL -- -"$g" 2>/dev/null || true; done
for g in $groups; do while kill -0 -- -"$g" 2>/dev/null; do sleep 0.02; done; done
(cd "$work" && "$render" --quiet --data "$data" --raw n2.raw --to 0.5)
present n1.raw n2.raw
rm -f "$FAKE_LOG"
check_disk "$case_name"

# A reused frames folder: after a run that completes, its frames and no other file of their
# naming; after a failure or a caught signal the frames that were there; other files as they were.
frame_size() { od -An -tu1 -j18 -N6 "$1" | awk '{print $1 * 256 + $2 "x" $5 * 256 + $6}'; }
reset_work
expect "frames for a reuse" 0 "" -- --frames f --size 64x48 --to 0.3
first_count=$(ls "$work/f" | wc -l)
echo mine >"$work/f/notes.txt"
echo mine >"$work/f/frame-1.png"
old_frames=$(checksums "$work/f")
expect "a reused folder, the video fails" 1 "ffmpeg failed" PATH="$fakebin:$PATH" FAKE_MODE=fail \
    -- --frames f --out o.mp4 --size 32x24 --to 0.1
[ "$(checksums "$work/f")" = "$old_frames" ] || fail "$case_name: the frames changed"
case_name="a reused folder, SIGTERM"
launch "$tmp/out" "$tmp/err" --frames f --size 640x480 --to 100
kill -TERM -- -"$run_pid"
set +e
wait "$run_pid"
last_status=$?
set -e
check_result 143 "interrupted"
[ "$(checksums "$work/f")" = "$old_frames" ] || fail "$case_name: the frames changed"
mkfifo "$work/f/frame-000002.png.fifo"
mv "$work/f/frame-000002.png" "$tmp/frame-000002.png"
mv "$work/f/frame-000002.png.fifo" "$work/f/frame-000002.png"
expect "a FIFO among the frames" 2 "f/frame-000002.png is not a regular file" -- --frames f --size 32x24 --to 0.1
[ -p "$work/f/frame-000002.png" ] || fail "$case_name: the FIFO was replaced"
rm "$work/f/frame-000002.png"
mv "$tmp/frame-000002.png" "$work/f/frame-000002.png"
expect "a reused folder, a shorter part at another size" 0 "" -- --frames f --size 32x24 --to 0.1
new_count=$(ls "$work/f" | grep -c '^frame-[0-9]\{6\}\.png$')
[ "$new_count" -lt "$first_count" ] && [ "$new_count" -gt 0 ] || fail "$case_name: $new_count frames after $first_count"
for n in $(seq 0 $((new_count - 1))); do
    frame=$(printf '%s/f/frame-%06d.png' "$work" "$n")
    [ "$(frame_size "$frame")" = 32x24 ] || fail "$case_name: $frame is $(frame_size "$frame")"
done
[ "$(cat "$work/f/notes.txt")" = mine ] && [ "$(cat "$work/f/frame-1.png")" = mine ] ||
    fail "$case_name: a file of another naming changed"

# A run killed in the middle of its swap, as it leaves the folder: old frames 0 to 3, new frames
# 0 and 1 under temporary names, its journal and lock. Before its commit line old 0 and 1 are
# aside; after it all four are, and new 0 has taken its name. The next run into the folder
# undoes the first and finishes the second.
kill_mid_swap() {
    local t=deadrun00000 d="$work/f" n
    mkdir -p "$d"
    for n in 0 1 2 3; do echo "old $n" >"$d/frame-00000$n.png"; done
    for n in 0 1; do echo "new $n" >"$d/.frame-00000$n.png.~$t.abcdef"; done
    : >"$d/.~$t.lock"
    {
        echo swap
        for n in 0 1 2 3; do printf 'old\tframe-00000%s.png\n' "$n"; done
        for n in 0 1; do printf 'new\t.frame-00000%s.png.~%s.abcdef\tframe-00000%s.png\n' "$n" "$t" "$n"; done
    } >"$d/.~$t.swap"
    for n in 0 1; do mv "$d/frame-00000$n.png" "$d/.frame-00000$n.png.~$t.old"; done
    if [ "$1" = commit ]; then
        echo commit >>"$d/.~$t.swap"
        for n in 2 3; do mv "$d/frame-00000$n.png" "$d/.frame-00000$n.png.~$t.old"; done
        mv "$d/.frame-000000.png.~$t.abcdef" "$d/frame-000000.png"
    fi
}
# phase | the frames the folder holds afterwards
for row in "aside|old 0,old 1,old 2,old 3" "commit|new 0,new 1"; do
    IFS='|' read -r phase want <<<"$row"
    reset_work
    kill_mid_swap "$phase"
    expect "after a kill mid-swap ($phase)" 0 "" -- --console f/n.txt --to 0.5
    got=$(cd "$work/f" && for f in frame-*.png; do cat "$f"; done | paste -sd,)
    [ "$got" = "$want" ] || fail "$case_name: the frames are '$got', not '$want'"
    present f/n.txt
done

# Memory: under `ulimit -v` the frames come from as many workers as fit (four cores here),
# and below the floor the run says so in one line before any work. AddressSanitizer maps far
# more than any such limit allows: skipped there.
if grep -q 'fsanitize=address' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "render_faults: an AddressSanitizer build; the ulimit -v cases are skipped"
else
    # limit in KB | output | status | message; an allocation that fails is one line too.
    for row in "1048576|frames|0|" "262144|frames|0|" \
        "100000|frames|1|not enough memory for the frames: [0-9]+ MB are left to the process \\(ulimit -v\\)" \
        "25000|wav|1|out of memory; not written: w.wav$"; do
        IFS='|' read -r limit output status says <<<"$row"
        reset_work
        case_name="$output under ulimit -v $limit"
        args=(--frames f --to 1)
        [ "$output" = wav ] && args=(--wav w.wav)
        set +e
        (ulimit -v "$limit" && cd "$work" && taskset -c 0-3 "$render" --quiet --data "$data" "${args[@]}" \
            >"$tmp/out" 2>"$tmp/err")
        last_status=$?
        set -e
        check_result "$status" "$says"
        if [ "$status" = 0 ]; then present f/frame-000069.png; else absent f w.wav; fi
    done
fi

# The data folder: any data file missing is named in one line; none at all is refused unless asked.
lacking="$tmp/lacking"
mkdir "$lacking"
cp "$data"/* "$lacking"/
rm "$lacking/pal.spr" "$lacking/text.spr"
truncate -s 20G "$lacking/intro.mod"
reset_work
expect "two data files missing, a huge module" 0 "lacks intro.mod, pal.spr, text.spr \(intro.mod is 20480 MB, over the 16 MB a module may be\); the show plays without them" \
    -- --data "$lacking" --raw r.raw --to 0.5
present r.raw
expect "no data files" 1 "the data folder $build holds none of the data files \(intro.mod, pal.spr, ruvo.spr, ruvoin.spr, text.spr, velk.spr\); nothing rendered" \
    -- --data "$build" --raw r2.raw --to 0.5
absent r2.raw
expect "no data files, allowed" 0 "holds none of the data files .*; the show plays without its pictures and music" \
    -- --data "$build" --allow-missing-data --raw r2.raw --to 0.5
present r2.raw

# Data files that are there but cannot be read count as missing, with the reason; none readable
# is refused as none there. Root reads any file: the runs go without that power where it can
# be dropped.
no_override=()
if [ "$(id -u)" = 0 ]; then
    no_override=(setpriv --inh-caps=-all --bounding-set=-dac_override,-dac_read_search)
    "${no_override[@]}" true 2>/dev/null || no_override=(unable)
fi
if [ "${no_override[*]}" = unable ]; then
    echo "render_faults: root without setpriv's dropping of capabilities; the unreadable data cases are skipped"
else
    unreadable="$tmp/unreadable"
    mkdir "$unreadable"
    cp "$data"/* "$unreadable"/
    chmod 000 "$unreadable/pal.spr"
    unreadable_case() {  # NAME STATUS MESSAGE-REGEX ARGS
        case_name=$1
        set +e
        (cd "$work" && "${no_override[@]}" "$render" --quiet --data "$unreadable" "${@:4}" >"$tmp/out" 2>"$tmp/err")
        last_status=$?
        set -e
        check_result "$2" "$3"
    }
    reset_work
    unreadable_case "an unreadable data file" 0 \
        "lacks pal.spr \(pal.spr: Permission denied\); the show plays without them" --raw r.raw --to 0.5
    present r.raw
    chmod 000 "$unreadable"/*
    unreadable_case "no data file readable" 1 \
        "holds none of the data files .* \(intro.mod: Permission denied; pal.spr: Permission denied; .*\); nothing rendered" \
        --raw r2.raw --to 0.5
    absent r2.raw
    chmod 644 "$unreadable"/*
    chmod 000 "$unreadable"
    unreadable_case "a data folder that cannot be entered" 1 \
        "holds none of the data files .* \(intro.mod: Permission denied; pal.spr: Permission denied; .*\); nothing rendered" \
        --raw r2.raw --to 0.5
    absent r2.raw
    chmod 755 "$unreadable"
fi

# Closed standard descriptors: the outputs are no others than with them open.
case_name="closed descriptors"
set +e
(cd "$work" && "$render" --quiet --data "$data" --raw c.raw --console c.txt --to 0.5 <&- >&- 2>&-)
last_status=$?
set -e
[ "$last_status" = 0 ] || fail "$case_name: status $last_status"
cmp -s "$work/c.raw" "$tmp/ref.raw" || fail "$case_name: other records"
cmp -s "$work/c.txt" "$tmp/ref.txt" || fail "$case_name: other console text"
set +e
(cd "$work" && "$render" --data "$data" --scenes >&- 2>"$tmp/err")
last_status=$?
set -e
[ "$last_status" = 0 ] || fail "--scenes with standard output closed: status $last_status ($(cat "$tmp/err"))"
check_disk "$case_name"

# Standard output that cannot be written.
for args in --help --version --scenes; do
    case_name="$args into a full device"
    set +e
    "$render" --data "$data" $args >/dev/full 2>"$tmp/err"
    last_status=$?
    set -e
    check_result 1 "cannot write the standard output: No space left on device"
done

echo "render_faults: ok ($((records / 68780)) frames in the reference)"
