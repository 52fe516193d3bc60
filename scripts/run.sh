#!/usr/bin/env bash
# Installs what the build needs, builds qz-printer and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF >&2
cmake --build build/release --target qz-printer >&2
exec build/release/qz-printer "$@"
