#!/usr/bin/env bash
# CI: builds the libFuzzer targets of tests/fuzz with clang (QEL_FUZZ) and runs each from its
# seed corpus for a bounded time (QEL_FUZZ_SECONDS, 55 by default: four targets, under five
# minutes together). Any crash, sanitizer report or failed invariant fails the run; the
# input that caused it is kept in build-fuzz/artifacts/. Run after tools/setup.sh has built
# build/, whose table modules the fuzzers use as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${QEL_FUZZ_SECONDS:-55}
[ -d build/lib/qeliconv ] || { echo "fuzz.sh: build/ is not built; run tools/setup.sh" >&2; exit 1; }

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQEL_FUZZ=ON -DQEL_BUILD_TESTS=OFF \
  -DQEL_MODULES_FROM="$root/build/lib/qeliconv" >/dev/null
cmake --build build-fuzz --target fuzz

# The instrumented schemes first; the rest of the modules as build/ has them.
export QELICONV_PATH=$root/build-fuzz/fuzz-modules:$root/build-fuzz/lib/qeliconv
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
artifacts=build-fuzz/artifacts
rm -rf "$artifacts" build-fuzz/corpus
mkdir -p "$artifacts"
status=0
for target in fuzz_tables fuzz_schemes fuzz_engines fuzz_iconv; do
  # New inputs go to a scratch corpus; the seeds in tests/fuzz stay as they are.
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  log=$artifacts/$target.log
  if build-fuzz/tests/fuzz/$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$corpus" \
      "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz.sh: $target: ${runs:-?} inputs, no failure"
  else
    tail -n 40 "$log"
    echo "fuzz.sh: $target FAILED (log and input in $artifacts/)" >&2
    status=1
  fi
done
exit $status
