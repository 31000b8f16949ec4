#!/usr/bin/env bash
# Builds everything and runs every test in three stages:
#   normal      the RelWithDebInfo tree, with the fuzzers (built by clang) and
#               every end-to-end run;
#   sanitize    AddressSanitizer + UndefinedBehaviorSanitizer: every test but
#               the real-time end-to-end runs, of which it keeps a user's
#               whole run and the demonstration run;
#   tsan        the libraries, the emulator, the chassis simulator and the
#               runner core with ThreadSanitizer.
# Every stage runs even when an earlier one failed; a summary line per stage
# closes the output, and the exit status is non-zero when any stage failed.
#
# Most tests wait in real time, so the next stage's tree is compiled while
# the current stage's tests run, at idle priority: the tests get the
# processors whenever they want them, the compiler takes what is left.
# Network tests need root; they run in private network namespaces.
set -uo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh || exit 1

cores=$(nproc)
# The end-to-end runs wait in real time and use little processor time (all
# eleven side by side take less than one core), so they run three to a core.
e2e_parallel=$((cores * 3))
started=$SECONDS
# The end-to-end runs kept under the sanitizers: a user's whole run on the
# default configuration, and the demonstration run.
sanitized_e2e='^(app_user_run_newcomer_e2e|app_main_window_demo_run)$'

declare -A failed=() notes=()
note() { notes[$1]+="${notes[$1]:+; }$2"; }

configure_and_build() { # DIR CMAKE-ARGUMENTS...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir" --parallel "$cores"
}

# build_in_background STAGE DIR CMAKE-ARGUMENTS...: sets build_pid. The build
# runs at the lowest priority there is (idle scheduling where the kernel
# allows it, and nice 19), which its compilers inherit.
build_in_background() {
  local stage=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  echo "== $stage: building $dir in the background (log: $dir/build.log)"
  (
    chrt --idle --pid 0 "$BASHPID" 2>/dev/null
    renice -n 19 -p "$BASHPID" >/dev/null 2>&1
    configure_and_build "$dir" "$@"
  ) >"$dir/build.log" 2>&1 &
  build_pid=$!
}
trap 'kill $(jobs -p) 2>/dev/null' EXIT

# finish_build STAGE DIR PID: waits for a background build; 0 when it succeeded.
finish_build() {
  local stage=$1 dir=$2 pid=$3
  if wait "$pid"; then
    echo "== $stage: $dir built"
    return 0
  fi
  echo "== $stage: building $dir FAILED; the end of its log:"
  tail -n 60 "$dir/build.log"
  failed[$stage]=1
  note "$stage" "the build failed (log: $dir/build.log)"
  return 1
}

# run_tests STAGE DIR PARALLEL [CTEST-ARGUMENTS...]: one ctest pass, noted
# for the summary.
run_tests() {
  local stage=$1 dir=$2 parallel=$3
  shift 3
  local begin=$SECONDS log rc counts
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure --no-tests=error --timeout 300 --parallel "$parallel" "$@" 2>&1 |
    tee "$log"
  rc=${PIPESTATUS[0]}
  counts=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  rm -f "$log"
  ((rc == 0)) || failed[$stage]=1
  note "$stage" "${counts:-ctest exited with $rc} ($((SECONDS - begin)) s)"
}

normal_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
sanitize_args=(-DCMAKE_BUILD_TYPE=Debug -DZYTARN_SANITIZE=ON -DZYTARN_BUILD_BENCH=OFF)
tsan_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYTARN_TSAN=ON -DZYTARN_BUILD_APP=OFF
  -DZYTARN_BUILD_APP_CORE_ONLY=ON -DZYTARN_BUILD_BENCH=OFF)

echo "== normal: build (RelWithDebInfo)"
normal_built=0
if configure_and_build build "${normal_args[@]}"; then
  normal_built=1
else
  failed[normal]=1
  note normal "the build failed"
fi

build_in_background sanitize build-sanitize "${sanitize_args[@]}"
sanitize_pid=$build_pid

if ((normal_built)); then
  echo "== normal: tests"
  run_tests normal build "$cores" -LE e2e
  echo "== normal: end-to-end runs"
  run_tests normal build "$e2e_parallel" -L e2e
fi

# intercept_tls_get_addr=0: GCC 12's runtime can take an ordinary heap block
# for an old glibc's dynamic TLS header and crash the leak checker's tracer at
# exit ("Tracer caught signal 11") after every test in the program has passed.
asan_env=(ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1)
sanitize_built=0
finish_build sanitize build-sanitize "$sanitize_pid" && sanitize_built=1

build_in_background tsan build-tsan "${tsan_args[@]}"
tsan_pid=$build_pid

if ((sanitize_built)); then
  echo "== sanitize: tests (ASan + UBSan)"
  export "${asan_env[@]}"
  run_tests sanitize build-sanitize "$cores" -LE e2e
  run_tests sanitize build-sanitize "$e2e_parallel" -L e2e -R "$sanitized_e2e"
  unset ASAN_OPTIONS UBSAN_OPTIONS
fi

# Any report of a data race, lock inversion or the like ends its test
# program with a failure.
if finish_build tsan build-tsan "$tsan_pid"; then
  echo "== tsan: tests (ThreadSanitizer)"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/support/tsan_qt.supp" \
    run_tests tsan build-tsan "$cores" -L tsan
fi

echo
echo "== summary ($(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s)"
status=0
for stage in normal sanitize tsan; do
  if [[ -n ${failed[$stage]:-} || -z ${notes[$stage]:-} ]]; then
    echo "$stage: FAILED: ${notes[$stage]:-no test ran}"
    status=1
  else
    echo "$stage: passed: ${notes[$stage]}"
  fi
done
exit $status
