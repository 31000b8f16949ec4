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
# Most tests wait in real time, so only the normal tree's tests and program
# are built first; the fuzzers, the benchmarks and the two sanitizer trees
# are compiled in the background at low priority meanwhile (the sanitizer
# trees from the start, the thread-sanitizer one lowest): the tests get the
# processors whenever they want them, the compilers take what is left. For
# the same reason the end-to-end runs, which mostly wait, have the fuzzers
# beside them at idle priority, and the sanitizer tree's two runs start
# beside them once that tree is built.
# Network tests need root; they run in private network namespaces.
set -uo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh || exit 1

cores=$(nproc)
# A clone anywhere else finds this tree's objects in the compiler cache:
# paths within the tree are hashed relative to the build folder.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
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
  # A tree configured with another compiler starts afresh.
  local compiler
  for compiler in "$@"; do
    if [[ $compiler == -DCMAKE_CXX_COMPILER=* && -f $dir/CMakeCache.txt ]] &&
      ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*${compiler#*=}\$" "$dir/CMakeCache.txt"; then
      rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
  done
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir" --parallel "$cores"
}

# in_background LOG PRIORITY COMMAND...: runs the command in the background,
# its output in LOG, at PRIORITY "low" (nice 19) or "lowest" (idle
# scheduling where the kernel allows it), which its compilers inherit; sets
# background_pid.
in_background() {
  local log=$1 priority=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  (
    [[ $priority == lowest ]] && chrt --idle --pid 0 "$BASHPID" 2>/dev/null
    renice -n 19 -p "$BASHPID" >/dev/null 2>&1
    "$@"
  ) >"$log" 2>&1 &
  background_pid=$!
}
trap 'kill $(jobs -p) 2>/dev/null' EXIT

# finish_build STAGE WHAT LOG PID: waits for a background build; 0 when it
# succeeded.
finish_build() {
  local stage=$1 what=$2 log=$3 pid=$4
  if wait "$pid"; then
    echo "== $stage: $what built"
    return 0
  fi
  echo "== $stage: building $what FAILED; the end of its log:"
  tail -n 60 "$log"
  failed[$stage]=1
  note "$stage" "building $what failed (log: $log)"
  return 1
}

# What run_tests puts before ctest (a priority); none unless set.
ctest_prefix=()
# The lowest priority for a command: idle scheduling where the kernel
# allows it, else nice 19.
lowest_priority=(nice -n 19)
chrt --idle 0 true 2>/dev/null && lowest_priority=(chrt --idle 0 nice -n 19)

# note_pass STAGE LOG RC BEGIN: notes one ctest pass for the summary.
note_pass() {
  local stage=$1 log=$2 rc=$3 begin=$4 counts seconds
  counts=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  # ctest's own time: a pass in the background may be waited for later.
  seconds=$(sed -n 's/^Total Test time (real) = *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
  ((rc == 0)) || failed[$stage]=1
  note "$stage" "${counts:-ctest exited with $rc} (${seconds:-$((SECONDS - begin))} s)"
}

# run_tests STAGE DIR PARALLEL [CTEST-ARGUMENTS...]: one ctest pass, noted
# for the summary.
run_tests() {
  local stage=$1 dir=$2 parallel=$3
  shift 3
  local begin=$SECONDS log rc
  log=$(mktemp)
  "${ctest_prefix[@]}" ctest --test-dir "$dir" --output-on-failure --no-tests=error --timeout 300 \
    --parallel "$parallel" "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  note_pass "$stage" "$log" "$rc" "$begin"
  rm -f "$log"
}

# start_tests DIR PARALLEL [CTEST-ARGUMENTS...]: a ctest pass in the
# background, its output kept for finish_tests; sets pass_pid, pass_log and
# pass_begin.
start_tests() {
  local dir=$1 parallel=$2
  shift 2
  pass_log=$(mktemp) pass_begin=$SECONDS
  ctest --test-dir "$dir" --output-on-failure --no-tests=error --timeout 300 --parallel "$parallel" "$@" \
    >"$pass_log" 2>&1 &
  pass_pid=$!
}

# finish_tests STAGE PID LOG BEGIN: waits for a pass start_tests began,
# prints its output and notes it.
finish_tests() {
  local stage=$1 pid=$2 log=$3 begin=$4 rc
  wait "$pid"
  rc=$?
  cat "$log"
  note_pass "$stage" "$log" "$rc" "$begin"
  rm -f "$log"
}

normal_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYTARN_WERROR=ON)
# The sanitizer trees are compiled by clang, whose sanitizers are the
# reference ones and which compiles them in little more than half of GCC's
# time; the normal tree, the one run.sh builds, stays with GCC. Both
# compilers thus see every line.
sanitizer_compilers=()
if command -v clang++ >/dev/null && command -v clang >/dev/null; then
  sanitizer_compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
sanitize_args=(-DCMAKE_BUILD_TYPE=Debug -DZYTARN_WERROR=ON -DZYTARN_SANITIZE=ON -DZYTARN_BUILD_BENCH=OFF "${sanitizer_compilers[@]}")
tsan_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYTARN_WERROR=ON -DZYTARN_TSAN=ON -DZYTARN_BUILD_APP=OFF
  -DZYTARN_BUILD_APP_CORE_ONLY=ON -DZYTARN_BUILD_BENCH=OFF "${sanitizer_compilers[@]}")

echo "== sanitize, tsan: building build-sanitize and build-tsan in the background"
in_background build-sanitize/build.log low configure_and_build build-sanitize "${sanitize_args[@]}"
sanitize_pid=$background_pid
in_background build-tsan/build.log lowest configure_and_build build-tsan "${tsan_args[@]}"
tsan_pid=$background_pid

echo "== normal: build (RelWithDebInfo; the fuzzers and benchmarks follow in the background)"
normal_built=0
if configure_and_build build "${normal_args[@]}" -DZYTARN_EXTRAS_IN_ALL=OFF; then
  normal_built=1
  in_background build/extras.log low cmake --build build --target extras --parallel "$cores"
  extras_pid=$background_pid
else
  failed[normal]=1
  note normal "the build failed"
fi

# intercept_tls_get_addr=0: the sanitizer runtime (GCC 12's, where clang is
# missing) can take an ordinary heap block for an old glibc's dynamic TLS
# header and crash the leak checker's tracer at exit ("Tracer caught signal
# 11") after every test in the program has passed.
sanitize_environment=(ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1)
sanitize_built='' sanitize_e2e_pid=''

if ((normal_built)); then
  echo "== normal: tests"
  run_tests normal build "$cores" -LE 'e2e|fuzz'
  # The end-to-end runs mostly wait, the fuzzers run for a fixed time
  # whatever processor time they get: the fuzzers run beside them at idle
  # priority, taking only what the runs (and the sanitizer trees' builds)
  # leave.
  echo "== normal: end-to-end runs (their output follows the fuzzers')"
  start_tests build "$e2e_parallel" -L e2e
  e2e_pid=$pass_pid e2e_log=$pass_log e2e_begin=$pass_begin
  if finish_build normal "the fuzzers and benchmarks" build/extras.log "$extras_pid"; then
    echo "== normal: fuzzers"
    ctest_prefix=("${lowest_priority[@]}")
    run_tests normal build "$cores" -L fuzz
    ctest_prefix=()
  fi
  # The sanitizer tree's end-to-end runs wait in real time too: they start
  # beside the normal ones as soon as their tree is built.
  if finish_build sanitize build-sanitize build-sanitize/build.log "$sanitize_pid"; then
    sanitize_built=1
    echo "== sanitize: end-to-end runs started (their output follows the sanitizer tree's tests')"
    export "${sanitize_environment[@]}"
    start_tests build-sanitize "$e2e_parallel" -L e2e -R "$sanitized_e2e"
    unset ASAN_OPTIONS UBSAN_OPTIONS
    sanitize_e2e_pid=$pass_pid sanitize_e2e_log=$pass_log sanitize_e2e_begin=$pass_begin
  else
    sanitize_built=0
  fi
  echo "== normal: end-to-end runs"
  finish_tests normal "$e2e_pid" "$e2e_log" "$e2e_begin"
fi

if [[ -z $sanitize_built ]]; then
  sanitize_built=0
  finish_build sanitize build-sanitize build-sanitize/build.log "$sanitize_pid" && sanitize_built=1
fi
if ((sanitize_built)); then
  echo "== sanitize: tests (ASan + UBSan)"
  export "${sanitize_environment[@]}"
  if [[ -n $sanitize_e2e_pid ]]; then
    # The end-to-end runs still under way have the processors first.
    ctest_prefix=(nice -n 5)
    run_tests sanitize build-sanitize "$cores" -LE e2e
    ctest_prefix=()
    echo "== sanitize: end-to-end runs"
    finish_tests sanitize "$sanitize_e2e_pid" "$sanitize_e2e_log" "$sanitize_e2e_begin"
  else
    run_tests sanitize build-sanitize "$cores" -LE e2e
    run_tests sanitize build-sanitize "$e2e_parallel" -L e2e -R "$sanitized_e2e"
  fi
  unset ASAN_OPTIONS UBSAN_OPTIONS
fi

# Any report of a data race, lock inversion or the like ends its test
# program with a failure.
if finish_build tsan build-tsan build-tsan/build.log "$tsan_pid"; then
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
