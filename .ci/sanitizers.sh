#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: the whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the threading tests under ThreadSanitizer. Run after tools/setup.sh has built build/.
#
# Both builds instrument the host (registry, converters, the EUC and ISO 2022 engines), the
# command and the tests, and take every module as it is from build/lib/qeliconv
# (QEL_MODULES_FROM): the ~190 modules are most of the build's time, the tables among them
# are constant data with two-read lookups, and an instrumented module would fail the
# modules' own checks (no start-up code, nothing needed beyond libc and the host). The
# schemes' code runs instrumented under the fuzzers (.ci/fuzz.sh) instead.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
[ -d build/lib/qeliconv ] || { echo "sanitizers.sh: build/ is not built; run tools/setup.sh" >&2; exit 1; }

# No optimisation and line tables only: the test programs compile five times faster so, and
# the host still builds at -O3 (its own flag), the code the sanitizers are mostly for.
configure() {  # DIR FLAGS
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$2 -fno-omit-frame-pointer -O0 -g1" \
    -DQEL_MODULES_FROM="$root/build/lib/qeliconv" >/dev/null
}

# Halt on the first report, so that any report fails its test.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

start=$SECONDS
configure build-asan "-fsanitize=address,undefined -fno-sanitize-recover=all"
cmake --build build-asan
# The Python interpreter is not instrumented, so the runtime cannot come first in it; the
# extension's own tests run in the plain build.
ctest --test-dir build-asan --output-on-failure -j "$jobs" -E '^python_'
echo "sanitizers.sh: address,undefined: $((SECONDS - start)) s"

start=$SECONDS
configure build-tsan "-fsanitize=thread"
# The two test programs and the test-only modules host_test opens.
cmake --build build-tsan --target host_test stress_test \
  $(ninja -C build-tsan -t targets all | grep -o '^testmod_[^:]*' | sort -u)
# The kernel's address-space randomisation can place mappings where this ThreadSanitizer
# cannot work; setarch -R turns it off for the tests alone.
setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R '^(threads|stress)\.'
echo "sanitizers.sh: thread: $((SECONDS - start)) s"
