#!/usr/bin/env bash
# Builds everything and runs every test: the native core with sanitizers, the native
# benchmarks (a short smoke run), the fuzz targets (a short run each), and the Win32
# build with its tests under Wine on Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
t0=$SECONDS
stamp() { echo "=== $1 ($((SECONDS - t0)) s)"; }

stamp "dependencies"
bash tools/install-deps.sh

stamp "native build (ASan + UBSan)"
cmake -S . -B build-native -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-native -j"$jobs"
stamp "native tests"
ctest --test-dir build-native --output-on-failure -j"$jobs" --timeout 300

stamp "native benchmarks (smoke run)"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARVEX_SANITIZE=OFF -DHARVEX_BENCH=ON >/dev/null
cmake --build build-bench -j"$jobs" --target harvex_bench
build-bench/bin/harvex_bench --benchmark_filter='/2048|Memory' --benchmark_min_time=0.01 >/dev/null
echo "benchmarks ran"

stamp "fuzz targets (5 s each)"
bash tools/fuzz.sh 5

stamp "windows cross build"
cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64-posix.cmake" >/dev/null
cmake --build build-win -j"$jobs"

stamp "windows tests under Wine on Xvfb"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# On an Xvfb server at a display it picks itself among the free ones.
bash tools/with_xvfb.sh \
    ctest --test-dir build-win --output-on-failure -j"$jobs" --timeout 300
stamp "done"
