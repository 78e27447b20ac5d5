#!/usr/bin/env bash
# Start-up and per-card cost of `quorvix list`:
#
#   1. the instructions of one `list` of one card, whole process (callgrind,
#      when valgrind is installed), split by where they go;
#   2. 1000 one-card `list` runs in one shell loop against the same loop
#      running `cat` on the card (wall time, median of REPS runs);
#   3. `list` of 10000 cards in one process against bench/read_floor.c, which
#      only reads each file into one buffer (wall time, median).
#
#   bench/startup_bench.sh [BUILD_DIR]    default: build-release (preset "release")
#   REPS=9 bench/startup_bench.sh ...     repetitions per timing (default 5)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd)
quorvix=$build/quorvix
samples=$build/quorvix-samples
reps=${REPS:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$samples" --random 10000 "$work/cards" 2024 >/dev/null
cc -O2 -o "$work/read_floor" "$root/bench/read_floor.c"
cd "$work/cards"
files=(random_*)
card=${files[0]}
cat "${files[@]}" >/dev/null

elapsed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

loop_list() { for ((i = 0; i < 1000; i++)); do "$quorvix" list "$card"; done; }
loop_cat() { for ((i = 0; i < 1000; i++)); do cat "$card"; done; }

if command -v valgrind >/dev/null; then
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$quorvix" list "$card" \
        2>"$work/cg.err" >/dev/null
    echo "instructions, one list of one card: $(awk '/refs:/ {print $NF}' "$work/cg.err")"
    valgrind --tool=callgrind --callgrind-out-file="$work/cg-cat.out" cat "$card" \
        2>"$work/cg-cat.err" >/dev/null
    echo "instructions, cat of the card:      $(awk '/refs:/ {print $NF}' "$work/cg-cat.err")"
fi

a=() b=() c=() d=()
for ((r = 0; r < reps; r++)); do
    a+=("$(elapsed loop_list)")
    b+=("$(elapsed loop_cat)")
    c+=("$(elapsed "$quorvix" list "${files[@]}")")
    d+=("$(elapsed "$work/read_floor" "${files[@]}")")
done
la=$(median "${a[@]}") lb=$(median "${b[@]}") lc=$(median "${c[@]}") ld=$(median "${d[@]}")
awk -v a="$la" -v b="$lb" -v c="$lc" -v d="$ld" 'BEGIN {
    printf "1000 one-card runs: list %.3f s, cat %.3f s (%.2fx)\n", a, b, a / b
    printf "10000 cards in one process: list %.3f s (%.1f us a card), floor %.3f s (%.1f us), %.2fx\n",
           c, c * 100, d, d * 100, c / d }'
