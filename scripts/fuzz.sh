#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ (clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, undefined behaviour fatal) and runs each for a fixed time.
#
#   scripts/fuzz.sh [SECONDS [HARNESS...]]
#
# SECONDS per harness (default 20); HARNESS names like hex or command_line (default: all).
# QZ_FUZZ_RUNS caps the inputs per harness, QZ_FUZZ_WORKERS runs that many processes at once.
# Each harness keeps what it learns in build/fuzz/corpus/NAME (the seeds in fuzz/corpus/NAME
# are only read). The first finding stops the run with status 1; the input that caused it is
# saved as build/fuzz/findings/NAME-crash-... (replay: build/fuzz/fuzz/fuzz_NAME FILE).
# A unit that takes a second or more is a finding too (NAME-slow-unit-...), once a second run
# of it alone, away from whatever else the machine was doing, is just as slow.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift $(($# > 0 ? 1 : 0))
harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
    # Every harness fuzz/CMakeLists.txt declares, so a new one is fuzzed without a second list.
    mapfile -t harnesses < <(sed -n 's/^qz_add_fuzzer(fuzz_\([a-z_]*\) .*/\1/p' fuzz/CMakeLists.txt)
fi
runs=${QZ_FUZZ_RUNS:--1}
workers=${QZ_FUZZ_WORKERS:-1}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQZ_FUZZ=ON -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "${QZ_FUZZ_BUILD_JOBS:-4}" --target "${harnesses[@]/#/fuzz_}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
mkdir -p build/fuzz/findings
status=0
for name in "${harnesses[@]}"; do
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    echo "== fuzz_$name: ${seconds}s =="
    rm -f build/fuzz/findings/"$name"-slow-unit-*
    options=(-max_total_time="$seconds" -runs="$runs" -timeout=20 -rss_limit_mb=2048
             -report_slow_units=1
             -artifact_prefix="build/fuzz/findings/$name-" -print_final_stats=1)
    if ((workers > 1)); then
        options+=(-fork="$workers")
    fi
    if ! build/fuzz/fuzz/"fuzz_$name" "${options[@]}" "$corpus" "fuzz/corpus/$name" \
        2>"build/fuzz/$name.log"; then
        tail -n 60 "build/fuzz/$name.log"
        echo "fuzz_$name found a fault (log: build/fuzz/$name.log)"
        status=1
        continue
    fi
    grep -E '^(stat::number_of_executed_units|stat::slowest_unit_time_sec|#[0-9]+.*DONE)' \
        "build/fuzz/$name.log" || true
    for slow in build/fuzz/findings/"$name"-slow-unit-*; do
        [[ -e $slow ]] || continue
        replay=$(build/fuzz/fuzz/"fuzz_$name" "$slow" 2>&1 | sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p')
        if ((${replay:-0} >= 1000)); then
            echo "fuzz_$name: a unit takes ${replay} ms, over one second: $slow"
            status=1
        fi
    done
done
exit $status
