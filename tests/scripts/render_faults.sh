#!/usr/bin/env bash
# intro-render with bad luck: one table of faults (outputs that clash, devices and FIFOs, a full
# disk, ffmpeg failing or missing, stop signals at several points, closed standard descriptors).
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

# A fake ffmpeg: reads both inputs to the end, leaves a partial file under the name it was
# given, notes its process and group, then does what FAKE_MODE says.
fakebin="$tmp/fakebin"
mkdir "$fakebin"
cat >"$fakebin/ffmpeg" <<'EOF'
#!/usr/bin/env bash
for out; do :; done
out=${out#file:}
echo "$$ $(ps -o pgid= -p $$ | tr -d ' ')" >"$FAKE_LOG"
cat <&3 >/dev/null &
cat >/dev/null
wait
printf partial >"$out"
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
mkfifo "$work/pipe.mp4"
expect "video into a FIFO" 2 "regular file or a new one" -- --out pipe.mp4 --to 0.5
rm "$work/pipe.mp4"
expect "video into a device" 2 "regular file or a new one" -- --out /dev/null --to 0.5
expect "video named .avi" 2 "name it .mp4" -- --out x.avi --to 0.5
absent x.avi
expect "wav named .mp3" 2 "name it .wav" -- --wav x.mp3 --to 0.5
expect "an empty part" 2 "the part is empty" -- --from 100000 --wav w.wav
absent w.wav
expect "ffmpeg missing" 1 "ffmpeg not found" PATH="$nobin" -- --out o.mp4 --wav w.wav --to 0.5
absent o.mp4 w.wav

# Devices and FIFOs are written straight into.
expect "into /dev/null" 0 "" -- --raw /dev/null --console /dev/null --to 0.5
[ -z "$(ls "$work" | grep -v '^keep')" ] || fail "into /dev/null: files were made: $(ls "$work")"
mkfifo "$work/fifo"
cat "$work/fifo" >"$tmp/got.raw" &
reader=$!
expect "a FIFO with a reader" 0 "" -- --raw fifo --to 0.5
wait "$reader"
cmp -s "$tmp/got.raw" "$tmp/ref.raw" || fail "the FIFO's reader got other records"
(: <"$work/fifo") &
expect "a FIFO whose reader left" 1 "Broken pipe; not written: r.raw" -- --console fifo --raw r.raw --to 0.5
absent r.raw
rm "$work/fifo"

# ffmpeg's own failures.
expect "ffmpeg fails" 1 "ffmpeg failed: fake encoder gave up; not written: w.wav, o.mp4" \
    PATH="$fakebin:$PATH" FAKE_MODE=fail -- --out o.mp4 --wav w.wav --size 64x48 --to 0.5
absent o.mp4 w.wav
expect "fake ffmpeg succeeds" 0 "" PATH="$fakebin:$PATH" FAKE_MODE=ok -- --out keep.mp4 --size 64x48 --to 0.5
[ "$(cat "$work/keep.mp4")" = partial ] || fail "the video is not the file ffmpeg wrote"
rm "$work/keep.mp4"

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
