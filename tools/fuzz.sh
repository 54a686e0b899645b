#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, ASan + UBSan) and runs them all at
# once, each over its seed corpus (tests/fuzz/corpus/TARGET) and what earlier runs found
# (build-fuzz/corpus/TARGET). A target that finds a fault fails the script and leaves
# the input that shows it in build-fuzz/findings/.
# usage: tools/fuzz.sh [SECONDS [TARGET...]]     (SECONDS per target, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tests/fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHARVEX_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzz_targets >/dev/null || cmake --build build-fuzz --target fuzz_targets
mkdir -p build-fuzz/findings build-fuzz/logs
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  build-fuzz/bin/"$t" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/findings/$t-" "build-fuzz/corpus/$t" "tests/fuzz/corpus/$t" \
      >"build-fuzz/logs/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/logs/$t.log")
    echo "$t: ${runs:-?} inputs, no fault"
  else
    echo "$t: FAULT (build-fuzz/logs/$t.log)"
    grep -E 'ERROR|SUMMARY|deadly|Test unit written' "build-fuzz/logs/$t.log" | head -5
    status=1
  fi
done
exit $status
