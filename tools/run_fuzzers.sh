#!/usr/bin/env bash
# Runs every fuzz target of the fuzz build for SECONDS each (default 60) on a
# scratch copy of its seed corpus in fuzz/corpus/, JOBS targets at a time
# (default 1). A finding (a crash, a sanitizer report or a failed invariant)
# fails the run; the input that found it is kept in BUILD/fuzz-findings/ to be
# turned into a regression test.
#
#   tools/run_fuzzers.sh [SECONDS] [BUILD] [JOBS]     BUILD defaults to build-fuzz
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${2:-build-fuzz}
jobs=${3:-1}
findings="$build/fuzz-findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Symbolized stack traces in the reports, when a symbolizer is installed.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
  symbolizer=$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)
  [ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi

shopt -s nullglob
fuzzers=("$build"/*_fuzzer)
[ ${#fuzzers[@]} -gt 0 ] || { echo "no fuzz targets in $build" >&2; exit 1; }

# One target on its corpus; its report is written when it ends, so that the
# lines of targets running side by side do not interleave.
fuzz_one() {
  local fuzzer=$1 name corpus seed_files seeds execs runs
  name=$(basename "$fuzzer")
  corpus="$work/$name"
  mkdir -p "$corpus"
  seed_files=(fuzz/corpus/"$name"/*)
  [ ${#seed_files[@]} -eq 0 ] || cp "${seed_files[@]}" "$corpus"/
  seeds=$(ls "$corpus" | wc -l)
  if "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/$name-" "$corpus" >"$work/$name.log" 2>&1; then
    execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$name.log")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
    echo "$name: ok, $runs runs, $execs exec/s, corpus $seeds -> $(ls "$corpus" | wc -l) inputs"
  else
    {
      echo "$name: FINDING"
      tail -n 40 "$work/$name.log"
      mkdir -p "$findings"
      for artifact in "$work/$name"-*; do cp "$artifact" "$findings/"; echo "kept $findings/$(basename "$artifact")"; done
    } >&2
    return 1
  fi
}

status=0
running=0
for fuzzer in "${fuzzers[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$fuzzer" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
