#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test twice: in a warnings-as-errors
# build and in an AddressSanitizer + UndefinedBehaviorSanitizer build. Then the channel tests
# (USB, HID, serial, and the channel contract on every rig) and threads sharing one drawer of
# text in other scripts run under ThreadSanitizer, and every fuzz harness runs briefly.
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

echo "== channel tests under ThreadSanitizer =="
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQZ_TSAN=ON -DQZ_BUILD_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target core_tests linux_tests linux_usb_tests scripts_tests \
    qz-printer
ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 300 \
    -R '^(USB|LinuxUSB|SerialPort|SimulatedUSB\.|Linux\.|Umockdev\.|ScriptThreads\.|RawPrinterServer\.)' \
    || status=1

echo "== fuzz harnesses, 20 s each =="
QZ_FUZZ_RUNS=5000000 QZ_FUZZ_BUILD_JOBS="$jobs" scripts/fuzz.sh 20 || status=1
exit $status
