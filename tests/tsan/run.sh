#!/usr/bin/env bash
# The SDL host under ThreadSanitizer: a short run of BUILD/intro in a virtual X display with
# SDL's dummy audio driver, ended by SIGINT. Fails on any race report that the suppressions
# (SDL, X11 and driver internals only) do not cover, and when the run does not end with 130.
# With xdotool the player's keys are pressed during the run.
# Usage: bash tests/tsan/run.sh BUILD   (TSAN_RUN_SECONDS sets the length of the run, 15 by default)
set -euo pipefail
build=${1:?usage: run.sh BUILD}
here=$(cd "$(dirname "$0")" && pwd)
seconds=${TSAN_RUN_SECONDS:-15}

if [[ ! -x $build/intro ]]; then
    echo "tsan: $build/intro is not built (configure with 'cmake --preset tsan' and build the intro target); skipped"
    exit 0
fi
build=$(cd "$build" && pwd)
if [[ ! -f $build/data/intro.mod ]]; then
    cmake --build "$build" --target data >/dev/null
fi
command -v Xvfb >/dev/null || { echo "tsan: Xvfb is missing (scripts/bootstrap.sh installs it)" >&2; exit 1; }

tmp=$(mktemp -d)
xvfb_pid=""
intro_pid=""
cleanup() {
    [[ -n $intro_pid ]] && kill -KILL "$intro_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s $tmp/display ]] && break
    sleep 0.1
done
[[ -s $tmp/display ]] || { echo "tsan: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
display=":$(head -n 1 "$tmp/display")"

log="$build/tsan-intro.log"
(
    cd "$build/data"
    exec env DISPLAY="$display" SDL_AUDIODRIVER=dummy XDG_STATE_HOME="$tmp/state" \
        TSAN_OPTIONS="suppressions=$here/suppressions.txt halt_on_error=0 second_deadlock_stack=1 history_size=4" \
        "$build/intro" >"$tmp/stdout" 2>"$log"
) &
intro_pid=$!
# The player's keys and mouse while it plays: a pause, seeks while paused and playing, frame
# steps, the overlay, the volume (which writes the state file), reduced flashing; so that the
# event, show and audio threads meet at every hand-over.
# The keys wait for the start-up's loading line: under ThreadSanitizer the survey before the show
# can take longer than the first seconds, and a seek made before the line would skip it.
if command -v xdotool >/dev/null && (( seconds >= 12 )); then
    for _ in $(seq 600); do
        grep -q 'Reading data files' "$tmp/stdout" 2>/dev/null && break
        kill -0 "$intro_pid" 2>/dev/null || break
        sleep 0.1
    done
    sleep 1
    win=$(DISPLAY="$display" xdotool search --name "VELK studio intro" 2>/dev/null | head -n 1 || true)
    if [[ -n $win ]]; then
        DISPLAY="$display" xdotool windowfocus "$win" 2>/dev/null || true
        for keys in r space Next Right period period comma space h plus m Left Prior "shift+equal" KP_Subtract h \
            l j 3 End Home Up Down; do
            DISPLAY="$display" xdotool key --window "$win" $keys 2>/dev/null || true
            sleep 0.3
        done
        for button in 1 1 4 5; do
            DISPLAY="$display" xdotool mousemove --window "$win" 50 50 click "$button" 2>/dev/null || true
            sleep 0.3
        done
    fi
    sleep $((seconds - 10))
else
    sleep "$seconds"
fi
if ! kill -0 "$intro_pid" 2>/dev/null; then
    set +e; wait "$intro_pid"; status=$?; set -e
    intro_pid=""
    echo "tsan: intro ended by itself with status $status before the stop" >&2
    cat "$log" >&2
    exit 1
fi
kill -INT "$intro_pid"
set +e
wait "$intro_pid"
status=$?
set -e
intro_pid=""

reports=$(grep -c 'WARNING: ThreadSanitizer' "$log" || true)
if (( reports > 0 )); then
    echo "tsan: $reports report(s) from ThreadSanitizer; the first:" >&2
    awk '/WARNING: ThreadSanitizer/ {p = 1} p {print} /^SUMMARY/ && p {exit}' "$log" >&2
    echo "tsan: the whole log is $log" >&2
    exit 1
fi
if (( status != 130 )); then
    echo "tsan: intro ended with status $status after SIGINT, expected 130" >&2
    cat "$log" >&2
    exit 1
fi
if ! grep -q 'Reading data files' "$tmp/stdout"; then
    echo "tsan: the console never reached the loading line" >&2
    exit 1
fi
echo "tsan: ${seconds}s of intro under ThreadSanitizer, stopped by SIGINT (status 130), no race reported"
