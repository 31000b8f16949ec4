#!/bin/sh
# Runs the XML document fuzzer for a fixed time on a scratch copy of the
# seeds; prints its figures and keeps any crashing input for inspection.
# Usage: run_xml_fuzz.sh FUZZER SEEDS DICT ARTIFACTS SECONDS
set -u
fuzzer=$1 seeds=$2 dict=$3 artifacts=$4 seconds=$5
if [ ! -x "$fuzzer" ]; then
  echo "fuzzer $fuzzer not built: skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/xml_fuzz.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/corpus" "$artifacts"
cp "$seeds"/* "$work/corpus/"
"$fuzzer" -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -dict="$dict" -artifact_prefix="$artifacts/" "$work/corpus" \
  >"$work/log" 2>&1
rc=$?
grep -E '^(#[0-9]+[[:space:]]+DONE|stat::|Done [0-9]+ runs)' "$work/log"
if [ "$rc" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$work/log"; then
  echo "fuzzer failed (exit $rc); artifacts in $artifacts"
  tail -n 80 "$work/log"
  exit 1
fi
echo "corpus: $(ls "$work/corpus" | wc -l) inputs"
exit 0
