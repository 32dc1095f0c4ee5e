#!/usr/bin/env bash
# Runs every libFuzzer target in BUILD for SECONDS each, with corpora kept under BUILD.
# Usage: bash fuzz/run.sh BUILD SECONDS   (FUZZ_WORKERS sets the workers per target, 2 by default)
set -euo pipefail
build=${1:?usage: run.sh BUILD SECONDS}
seconds=${2:?usage: run.sh BUILD SECONDS}
workers=${FUZZ_WORKERS:-2}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fixtures="$source_dir/tests/fixtures/pcx"
build=$(cd "$build" && pwd)
if ! compgen -G "$fixtures/*.pcx" >/dev/null; then
    echo "fuzz: no seed pictures in $fixtures" >&2
    exit 1
fi

# Seeds: the data files the build wrote (or make-assets writes now), and the fixture pictures.
data="$build/data"
if [[ ! -f "$data/ruvo.spr" && -x "$build/make-assets" ]]; then
    mkdir -p "$data" && "$build/make-assets" "$data" >/dev/null
fi

seed() {  # seed CORPUS NAME FILE [PREFIX-BYTE]
    local out="$1/seed-$2"
    if [[ $# -gt 3 ]]; then
        { printf "\\x$(printf %02x "$4")"; cat "$3"; } >"$out"
    else
        cp "$3" "$out"
    fi
}

status=0
ran=0
for target in picture_fuzz glyph_sheet_fuzz; do
    exe="$build/$target"
    if [[ ! -x "$exe" ]]; then
        echo "fuzz: $exe not built (configure with 'cmake --preset fuzz')" >&2
        status=1
        continue
    fi
    corpus="$build/fuzz/corpus/$target"
    artifacts="$build/fuzz/artifacts"
    log="$build/fuzz/$target.log"
    mkdir -p "$corpus" "$artifacts"
    case $target in
        picture_fuzz)
            # The first byte picks the size: 0 320x200, 1 320x400, 2 50x50.
            for f in "$fixtures"/*.pcx; do
                [[ -f $f ]] || continue
                case $f in
                    *320x200*) seed "$corpus" "$(basename "$f")" "$f" 0 ;;
                    *320x400*) seed "$corpus" "$(basename "$f")" "$f" 1 ;;
                    *50x50*) seed "$corpus" "$(basename "$f")" "$f" 2 ;;
                esac
            done
            [[ -f $data/velk.spr ]] && seed "$corpus" velk.spr "$data/velk.spr" 0
            [[ -f $data/ruvoin.spr ]] && seed "$corpus" ruvoin.spr "$data/ruvoin.spr" 0
            [[ -f $data/ruvo.spr ]] && seed "$corpus" ruvo.spr "$data/ruvo.spr" 1
            [[ -f $data/pal.spr ]] && seed "$corpus" pal.spr "$data/pal.spr" 2
            ;;
        glyph_sheet_fuzz)
            [[ -f $data/text.spr ]] && seed "$corpus" text.spr "$data/text.spr"
            printf '\x02\x00\x02\x00\x01\x00\x03\x00\xfc\xff\x07\x00\x01\x00\x03\x00\xfb\xff\x06\x00\x09\x0a\x0b' \
                >"$corpus/seed-two-glyphs"
            ;;
    esac
    echo "fuzz: $target for ${seconds}s with $workers workers (log $log)"
    # A single allocation above 64 MiB counts as a finding: no input may make a loader
    # allocate more than what the file can hold.
    args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64
          -artifact_prefix="$artifacts/$target-")
    if (( workers > 1 )); then args+=(-fork="$workers"); fi
    if ! "$exe" "${args[@]}" "$corpus" >"$log" 2>&1; then
        echo "fuzz: $target FAILED; see $log and $artifacts" >&2
        tail -n 30 "$log" >&2
        status=1
    fi
    ran=$((ran + 1))
    # The last status line: #executions, coverage, corpus, findings.
    grep -E '^#[0-9]+' "$log" | tail -n 1 || true
done
(( ran > 0 )) || status=1
exit $status
