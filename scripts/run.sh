#!/usr/bin/env bash
# Installs what building and running need, builds qz-printer in build/release and runs it with
# the given arguments (the window when there are none). Everything but the program's own output
# goes to standard error, so `scripts/run.sh emit-text --output - > job.bin` keeps the job clean.
set -euo pipefail
cd "$(dirname "$0")/.."
{
    echo "== Checking the packages for building and running"
    scripts/install-deps.sh
    echo "== Configuring build/release"
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_BUILD_TESTS=OFF \
        -DQZ_BUILD_BENCH=OFF >/dev/null
    echo "== Building build/release/bin/qz-printer"
    cmake --build build/release --target qz-printer
    echo "== Running build/release/bin/qz-printer $*"
} >&2
exec build/release/bin/qz-printer "$@"
