#!/usr/bin/env bash
# Benchmark of `quorvix convert --to vmp` and `--to mcx` (a signature or an
# encryption per card) on 1000 generated cards, each format in one shell loop
# of 1000 invocations, against the same loop running `cat` of the same files.
#
#   bench/convert_bench.sh [BUILD_DIR]            every figure; BUILD_DIR: build
#   REPS=9 bench/convert_bench.sh ...             repetitions per loop (default 5)
#   bench/convert_bench.sh --loop WHAT CARDS OUT  one loop, for an outside timer:
#       WHAT is vmp, mcx or cat; CARDS a directory of cards; OUT a directory
#       the loop empties and then writes into (convert never replaces a file)
#
# Also prints the time of one signature and one encryption as measured
# inside one process by quorvix-crypto-bench.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
count=1000

# One loop over every card in $2, writing into $3.
loop() {
    local what=$1 cards=$2 out=$3 quorvix=${QUORVIX:-$root/build/quorvix}
    rm -rf "$out"
    mkdir -p "$out"
    local f
    if [[ $what == cat ]]; then
        for f in "$cards"/*; do cat "$f" >"$out/${f##*/}"; done
    else
        # Each output named for its container, which a name that says another would warn of.
        for f in "$cards"/*; do
            f=${f##*/}
            "$quorvix" convert --to "$what" "$cards/$f" "$out/${f%.*}.$what" 2>/dev/null
        done
    fi
}

if [[ ${1:-} == --loop ]]; then
    loop "$2" "$3" "$4"
    exit 0
fi

build=$(cd "${1:-$root/build}" && pwd)
export QUORVIX=$build/quorvix
reps=${REPS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/quorvix-samples" --random "$count" "$work/cards" 2024

# Seconds taken by one loop.
elapsed() {
    local start=$EPOCHREALTIME
    loop "$@"
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

cat "$work/cards"/* >/dev/null  # warm the page cache
loop vmp "$work/cards" "$work/out"
if [[ $(ls "$work/out" | wc -l) != "$count" ]]; then
    echo "convert_bench: not every card converted" >&2
    exit 1
fi

declare -A times
for what in vmp mcx cat; do
    runs=()
    for ((i = 0; i < reps; i++)); do runs+=("$(elapsed "$what" "$work/cards" "$work/out")"); done
    times[$what]=$(median "${runs[@]}")
done

echo "cards: $count, repetitions: $reps (medians)"
for what in vmp mcx cat; do
    awk -v w="$what" -v t="${times[$what]}" -v n="$count" \
        'BEGIN { printf "%-22s %8.1f ms per loop, %6.2f ms per card\n", (w == "cat" ? "cat" : "convert --to " w), t * 1000, t * 1000 / n }'
done
awk -v a="${times[vmp]}" -v b="${times[mcx]}" -v c="${times[cat]}" \
    'BEGIN { printf "ratio to cat: vmp %.2f, mcx %.2f\n", a / c, b / c }'
"$build/quorvix-crypto-bench"
