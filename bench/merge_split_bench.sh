#!/usr/bin/env bash
# Benchmark of `quorvix merge` of 1000 single-save files (one process, onto
# 67 cards) and of `quorvix split` of a full card (15 saves of 15 games, onto
# 15 cards), each against `cat` of the same files into one file in the same
# place. Every run starts from an empty output directory (neither command
# replaces a file), the cat run too.
#
#   bench/merge_split_bench.sh [BUILD_DIR]        every figure; BUILD_DIR: build
#   REPS=9 bench/merge_split_bench.sh ...         runs of each (default 11), in turn
#   bench/merge_split_bench.sh --prepare WORK     only write the inputs into WORK
#   bench/merge_split_bench.sh --run WHAT WORK    one run, for an outside timer:
#       WHAT is merge, merge-cat, split or split-cat; WORK as --prepare wrote it
#
# The inputs are the project's own: `quorvix-samples --full` cards, their
# saves exported one file each by `export --all`.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
count=1000

prepare() {
    local work=$1 build=$2
    rm -rf "$work"
    mkdir -p "$work/saves"
    "$build/quorvix-samples" --full 67 "$work/cards" 2024
    local f
    for f in "$work/cards"/*; do
        "$build/quorvix" export --all "$f" "$work/exported/${f##*/}" 2>/dev/null
    done
    # The first 1000 saves, each under a name of its own.
    local n=0
    while IFS= read -r f; do
        ((n < count)) || break
        cp "$f" "$work/saves/$(printf '%04d' "$n").mcs"
        n=$((n + 1))
    done < <(find "$work/exported" -name '*.mcs' | sort)
    # A full card: 15 one-block saves, each of a game of its own.
    cp "$work/cards/full_0000.mcd" "$work/full_all.mcd"
    rm -rf "$work/cards" "$work/exported"
}

run() {
    local what=$1 work=$2 quorvix=${QUORVIX:-$root/build/quorvix}
    rm -rf "$work/out"
    mkdir "$work/out"
    case $what in
        merge) "$quorvix" merge "$work/out/all.mcd" "$work/saves"/*.mcs 2>/dev/null ;;
        merge-cat) cat "$work/saves"/*.mcs >"$work/out/all.mcd" ;;
        split) "$quorvix" split "$work/full_all.mcd" "$work/out" 2>/dev/null ;;
        split-cat) cat "$work/full_all.mcd" >"$work/out/all.mcd" ;;
        *) echo "merge_split_bench: unknown run '$what'" >&2; exit 2 ;;
    esac
}

if [[ ${1:-} == --prepare ]]; then
    prepare "$2" "$(cd "${3:-$root/build}" && pwd)"
    exit 0
fi
if [[ ${1:-} == --run ]]; then
    run "$2" "$3"
    exit 0
fi

build=$(cd "${1:-$root/build}" && pwd)
export QUORVIX=$build/quorvix
reps=${REPS:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prepare "$work" "$build"

elapsed() {
    local start=$EPOCHREALTIME
    run "$@"
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

cat "$work/saves"/* "$work/full_all.mcd" >/dev/null  # warm the page cache
for what in merge split; do
    a=() b=() ratios=()
    for ((i = 0; i < reps; i++)); do
        ta=$(elapsed "$what" "$work")
        tb=$(elapsed "$what-cat" "$work")
        a+=("$ta") b+=("$tb")
        ratios+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN { printf "%.4f\n", x / y }')")
    done
    awk -v w="$what" -v t="$(median "${a[@]}")" -v c="$(median "${b[@]}")" \
        -v r="$(median "${ratios[@]}")" \
        'BEGIN { printf "%-6s %8.2f ms, cat %7.2f ms, ratio %.1f (median of paired runs)\n", w, t * 1000, c * 1000, r }'
done
