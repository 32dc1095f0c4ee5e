#!/usr/bin/env bash
# `make run` hands the run over to the show: with a stand-in for the built show (make -o build
# skips the build), what the run prints is the show's alone and its status is the show's for an
# end, a stop from outside and Ctrl+C at the terminal (the whole process group signalled);
# another failure of the show is make's failure, with make's line.
# Usage: make_run.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

source_dir=$(cd "$2" && pwd)
source "$(dirname "$0")/test_helpers.bash"
make_tmp
command -v make >/dev/null || fail "make is missing"

# The stand-in: says its arguments, then ends with $SHOW_END, or waits to be stopped as the
# show is (130 on SIGINT, 143 on SIGTERM) once it has said it is ready.
fake="$tmp/build"
mkdir -p "$fake"
cat >"$fake/intro" <<'SHOW'
#!/usr/bin/env bash
trap 'echo "show: interrupted"; exit 130' INT
trap 'echo "show: terminated"; exit 143' TERM
echo "show $*"
if [ "$SHOW_END" != wait ]; then exit "$SHOW_END"; fi
echo $$ >"$SHOW_READY.new" && mv "$SHOW_READY.new" "$SHOW_READY"
while :; do sleep 1 & wait $! || true; done
SHOW
chmod +x "$fake/intro"

# Job control: make runs in a process group of its own, as a terminal's foreground job does, and
# as a make of its own, not a sub-make of `make test`.
set -m
# run_case WHAT END SIGNAL TARGET STATUS OUTPUT: make run with the show ending as END (or
# waiting, stopped by SIGNAL sent to TARGET: the show, or the group); the run's status and
# whole output.
run_case() {
    local what=$1 end=$2 signal=$3 target=$4 want_status=$5 want_output=$6 status=0 i
    rm -f "$tmp/ready"
    (cd "$source_dir" && SHOW_END=$end SHOW_READY="$tmp/ready" exec env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -o build BUILD="$fake" run) >"$tmp/out" 2>&1 &
    local make_pid=$!
    if [ "$end" = wait ]; then
        for ((i = 0; i < 600; i++)); do [ -e "$tmp/ready" ] && break; sleep 0.1; done
        [ -e "$tmp/ready" ] || { kill -KILL -- -"$make_pid"; fail "$what: the show never started"; }
        if [ "$target" = group ]; then kill -s "$signal" -- -"$make_pid"; else kill -s "$signal" "$(cat "$tmp/ready")"; fi
    fi
    wait "$make_pid" || status=$?
    [ "$status" = "$want_status" ] || fail "$what: status $status, not $want_status: $(cat "$tmp/out")"
    [[ $(cat "$tmp/out") == $(printf "$want_output" "$fake/data") ]] || fail "$what: the run printed: $(cat "$tmp/out")"
}

run_case "the show ends" 0 - - 0 'show --data %s'
run_case "Ctrl+C at the terminal" wait INT group 130 'show --data %s\nshow: interrupted'
run_case "SIGINT to the show" wait INT show 130 'show --data %s\nshow: interrupted'
run_case "SIGTERM to the show" wait TERM show 143 'show --data %s\nshow: terminated'
run_case "SIGTERM to the group" wait TERM group 143 'show --data %s\nshow: terminated'
run_case "the show fails" 1 - - 2 'show --data %s\nmake: \\*\\*\\* *run\\] Error 1'
echo "make_run: the show's status and lines, and nothing of make's, in every case"
