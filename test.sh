#!/usr/bin/env bash
# Builds everything and runs every test: once as a normal build (with the
# fuzzers, built by clang, for a minute each), once with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the libraries, the emulator, the chassis
# simulator and their tests once more with ThreadSanitizer.
# Network tests need root; they run in private network namespaces.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh

jobs=$(nproc)
# run_suite DIR [CMAKE-ARGUMENTS ...]; CTEST_LABEL, when set, picks the tests.
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 300 ${CTEST_LABEL:+-L "$CTEST_LABEL"}
}

echo "== build and test (RelWithDebInfo)"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

# intercept_tls_get_addr=0: GCC 12's runtime can take an ordinary heap block
# for an old glibc's dynamic TLS header and crash the leak checker's tracer at
# exit ("Tracer caught signal 11") after every test in the program has passed.
echo "== build and test with sanitizers"
ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZYTARN_SANITIZE=ON -DZYTARN_BUILD_BENCH=OFF

# Any report of a data race, lock inversion or the like ends its test
# program with a failure.
echo "== build and test the tester and chassis libraries, the emulator, the chassis simulator and the runner core with ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/support/tsan_qt.supp" CTEST_LABEL=tsan \
  run_suite build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYTARN_TSAN=ON \
    -DZYTARN_BUILD_APP=OFF -DZYTARN_BUILD_APP_CORE_ONLY=ON -DZYTARN_BUILD_BENCH=OFF
