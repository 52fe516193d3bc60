#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test twice: in a warnings-as-errors
# build and in an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests

jobs=$(nproc)
status=0
for config in debug asan; do
    flags=(-DCMAKE_BUILD_TYPE=Debug -DQZ_WERROR=ON)
    [[ $config == asan ]] && flags+=(-DQZ_SANITIZE=ON -DQZ_BUILD_BENCH=OFF)
    cmake -S . -B "build/$config" -G Ninja "${flags[@]}"
    cmake --build "build/$config" -j "$jobs"
    echo "== tests ($config) =="
    ctest --test-dir "build/$config" --output-on-failure -j "$jobs" --timeout 300 || status=1
done
exit $status
