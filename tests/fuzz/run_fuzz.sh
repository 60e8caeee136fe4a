#!/usr/bin/env bash
# Runs every fuzz target of a VELMO_FUZZ build for a time budget each, from a
# scratch copy of its seeds (tests/fuzz/corpus/<name>/) in the build folder, so
# the inputs it finds never land in the checkout. Prints per target
# "fuzz_<name>_execs: N" and "fuzz_<name>_crashes: N".
#
#   run_fuzz.sh BUILD_DIR SECONDS [--keep-going]
#
# Without --keep-going the first crash (a sanitizer report, a failed check, a
# hang of 10 s or a leak) ends the run and fails it. With it a target that
# crashed starts again for what is left of its budget, without the input that
# crashed it, so the crashes are counted.
# Each crashing input is kept as BUILD_DIR/fuzz-runs/<name>/crash-*, with its log.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
budget="$2"
keep_going="${3:-}"
# The settings and WAV targets write a file or two per input: in memory they
# run several times as fast as on a disk that syncs.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

status=0
for seeds in "$here"/corpus/*/; do
    name="$(basename "$seeds")"
    target="$build/tests/fuzz/fuzz_$name"
    if [ ! -x "$target" ]; then
        echo "run_fuzz: no fuzz target $target" >&2
        exit 2
    fi
    work="$build/fuzz-runs/$name"
    rm -rf "$work"
    mkdir -p "$work/corpus"
    # Named by content as libFuzzer names what it adds, so a crash names its seed.
    for seed in "$seeds"*; do
        cp "$seed" "$work/corpus/$(sha1sum <"$seed" | cut -d' ' -f1)"
    done
    execs=0
    crashes=0
    end=$((SECONDS + budget))
    round=0
    while :; do
        left=$((end - SECONDS))
        [ "$left" -ge 1 ] || break
        round=$((round + 1))
        log="$work/round$round.log"
        if "$target" -max_total_time="$left" -timeout=10 -print_final_stats=1 \
            -artifact_prefix="$work/" "$work/corpus" >"$log" 2>&1; then
            ran=0
        else
            ran=1
        fi
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)"
        execs=$((execs + ${runs:-0}))
        [ "$ran" -eq 0 ] && break
        crashes=$((crashes + 1))
        echo "fuzz_$name: crash, see $log" >&2
        artifact="$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n1)"
        seed="$work/corpus/$(basename "${artifact:-none}" | sed 's/^[a-z]*-//')"
        if [ -f "$seed" ]; then
            rm "$seed"
        fi
        if [ "$keep_going" != "--keep-going" ]; then
            tail -n 40 "$log" >&2
            status=1
            break
        fi
    done
    echo "fuzz_${name}_execs: $execs"
    echo "fuzz_${name}_crashes: $crashes"
    [ "$status" -eq 0 ] || exit "$status"
done
