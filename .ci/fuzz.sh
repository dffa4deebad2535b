#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: builds the libFuzzer targets of tests/fuzz with clang (QEL_FUZZ) and runs each from its
# seed corpus for a bounded time. QEL_FUZZ_SECONDS (45 by default) is one share: fuzz_iconv,
# whose coverage keeps growing longest, runs for three shares, every other target for one, and
# where the machine has two cores or more fuzz_iconv runs beside the others, so the whole step
# stays near three minutes of fuzzing (about six with the build on two cores). Any crash,
# sanitizer report or failed invariant fails the run; the input that caused it is kept in
# build-fuzz/artifacts/. Run after tools/setup.sh has built build/, whose table modules the
# fuzzers use as they are.
#
# .ci/fuzz.sh --merge: afterwards, merge what the runs found into the seed corpora of
# tests/fuzz/corpus (only inputs that reach new code), to commit when they stay small.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${QEL_FUZZ_SECONDS:-45}
merge=false
[ "${1:-}" = --merge ] && merge=true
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

# TARGET SECONDS: one run; its result line goes to $artifacts/TARGET.result.
run() {
  local target=$1 time=$2
  # New inputs go to a scratch corpus; the seeds in tests/fuzz stay as they are.
  local corpus=build-fuzz/corpus/$target log=$artifacts/$target.log
  mkdir -p "$corpus"
  if build-fuzz/tests/fuzz/$target -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$corpus" \
      "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz.sh: $target: ${runs:-?} inputs in $time s, no failure" >"$artifacts/$target.result"
  else
    { tail -n 40 "$log"; echo "fuzz.sh: $target FAILED (log and input in $artifacts/)"; } \
      >"$artifacts/$target.result"
    return 1
  fi
}

status=0
others=(fuzz_tables fuzz_schemes fuzz_engines fuzz_system)
if [ "$(nproc)" -ge 2 ]; then
  run fuzz_iconv $((3 * seconds)) & long=$!
else
  run fuzz_iconv $((3 * seconds)) || status=1
fi
for target in "${others[@]}"; do run "$target" "$seconds" || status=1; done
[ -n "${long:-}" ] && { wait "$long" || status=1; }
for target in fuzz_iconv "${others[@]}"; do
  if grep -q FAILED "$artifacts/$target.result"; then cat "$artifacts/$target.result" >&2
  else cat "$artifacts/$target.result"; fi
done

if $merge && [ $status -eq 0 ]; then
  for target in fuzz_iconv "${others[@]}"; do
    build-fuzz/tests/fuzz/$target -merge=1 -use_counters=0 "tests/fuzz/corpus/$target" \
      "build-fuzz/corpus/$target" >"$artifacts/$target.merge.log" 2>&1
    echo "fuzz.sh: $target: seeds now $(ls "tests/fuzz/corpus/$target" | wc -l) files," \
      "$(du -sk "tests/fuzz/corpus/$target" | cut -f1) KB"
  done
fi
exit $status
