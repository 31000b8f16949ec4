#!/bin/sh
# Runs a libFuzzer target for a fixed time on a scratch copy of its seeds;
# prints its figures and keeps any crashing input for inspection. Any
# crash, sanitizer report, leak or time-out fails.
# Usage: run_fuzz.sh FUZZER SEEDS ARTIFACTS SECONDS [LIBFUZZER-OPTION ...]
set -u
fuzzer=$1 seeds=$2 artifacts=$3 seconds=$4
shift 4
if [ ! -x "$fuzzer" ]; then
  echo "fuzzer $fuzzer not built: skipped"
  exit 77
fi
name=$(basename "$fuzzer")
work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/corpus" "$artifacts"
cp "$seeds"/* "$work/corpus/"
# Options given later win, so the caller's come after the defaults.
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$@" "$work/corpus" >"$work/log" 2>&1
rc=$?
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::|Done [0-9]+ runs)' "$work/log"
if [ "$rc" -ne 0 ] ||
  grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:' "$work/log"; then
  echo "fuzzer failed (exit $rc); artifacts in $artifacts"
  tail -n 80 "$work/log"
  exit 1
fi
echo "corpus: $(ls "$work/corpus" | wc -l) inputs"
exit 0
