#!/bin/sh
# Builds the libFuzzer programs (preset fuzz, clang, into build-fuzz/) and runs each for
# SECONDS_PER_TARGET (default 60) over its corpus fuzz/corpus/<target>/, then merges what it found
# back: the corpus keeps the smallest inputs that reach every edge reached so far.
# Prints executions and coverage per target; crashing inputs are kept under
# build-fuzz/findings/<target>/ and make the script end with status 1.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]     e.g. scripts/fuzz.sh 300 json_reader
set -eu
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET="${1:-60}"
[ $# -gt 0 ] && shift
ROOT="$(pwd)"
BUILD="$ROOT/build-fuzz"

cmake --preset fuzz >/dev/null
if [ $# -gt 0 ]; then
  targets="$*"
  cmake --build --preset fuzz --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)
else
  cmake --build --preset fuzz
  targets="$(cd "$BUILD/bin" && ls fuzz_* | sed 's/^fuzz_//')"
fi

# The embedded interpreter keeps some allocations until exit on purpose.
export LSAN_OPTIONS="suppressions=$ROOT/cmake/lsan_python.supp"
export UBSAN_OPTIONS="print_stacktrace=1"

status=0
summary=""
for name in $targets; do
  program="$BUILD/bin/fuzz_$name"
  corpus="$ROOT/fuzz/corpus/$name"
  work="$BUILD/work/$name"
  findings="$BUILD/findings/$name"
  log="$BUILD/logs/$name.log"
  mkdir -p "$corpus" "$work" "$findings" "$BUILD/logs"
  echo "== $name: ${SECONDS_PER_TARGET}s"
  result="ok"
  if ! "$program" -max_total_time="$SECONDS_PER_TARGET" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$corpus" >"$log" 2>&1; then
    result="FINDING (see $log and $findings/)"
    status=1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)
  # The corpus becomes the smallest inputs that together reach every edge reached so far, plus
  # the hand-written seed-* and regress-* inputs, which are always kept.
  before=$(ls "$corpus" | wc -l)
  merged="$BUILD/merged/$name"
  rm -rf "$merged" && mkdir -p "$merged"
  if "$program" -merge=1 -use_counters=0 "$merged" "$corpus" "$work" \
      >"$BUILD/logs/$name.merge.log" 2>&1; then
    find "$corpus" -type f ! -name 'seed-*' ! -name 'regress-*' -delete
    cp -n "$merged"/* "$corpus"/ 2>/dev/null || true
    rm -rf "$work"
  fi
  after=$(ls "$corpus" | wc -l)
  line="$name: executions ${execs:-?}, ${cov:-cov ?}, corpus $before -> $after, $result"
  echo "$line"
  summary="$summary$line
"
done
echo "== summary"
printf '%s' "$summary"
exit $status
