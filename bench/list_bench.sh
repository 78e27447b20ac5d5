#!/usr/bin/env bash
# Benchmark of `quorvix list`: wall time on 1000 generated cards in one
# invocation against `cat` of the same files, and peak resident memory on 10
# and on 1000 cards (which should be the same: each card is released before
# the next is read).
#
#   bench/list_bench.sh [BUILD_DIR]     default BUILD_DIR: build
#   REPS=15 bench/list_bench.sh ...     repetitions per timing (default 9)
#
# Needs GNU time as /usr/bin/time (Debian package "time").
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
quorvix=$build/quorvix
samples=$build/quorvix-samples
reps=${REPS:-9}
count=1000

if [[ ! -x /usr/bin/time ]]; then
    echo "list_bench: /usr/bin/time is missing (apt-get install time)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$samples" --random "$count" "$work/cards" 2024
cd "$work/cards"
files=(random_*)
first10=("${files[@]:0:10}")

# Seconds, as a decimal, taken by one run of the command with stdout discarded.
elapsed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

# Median and best of the timings given as arguments.
summary() {
    printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END {
        m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
        printf "%.6f %.6f\n", m, t[1] }'
}

# Warm the page cache and check that every card lists cleanly.
cat "${files[@]}" >/dev/null
if ! "$quorvix" list "${files[@]}" >/dev/null 2>"$work/list.err" || [[ -s $work/list.err ]]; then
    echo "list_bench: quorvix list failed or warned:" >&2
    head "$work/list.err" >&2
    exit 1
fi

list_times=()
cat_times=()
for ((i = 0; i < reps; i++)); do
    list_times+=("$(elapsed "$quorvix" list "${files[@]}")")
    cat_times+=("$(elapsed cat "${files[@]}")")
done
read -r list_median list_best < <(summary "${list_times[@]}")
read -r cat_median cat_best < <(summary "${cat_times[@]}")

# Peak resident memory in KiB, the median of 5 runs (single runs vary by
# about 100 KiB). The last two figures list paths of files that do not
# exist: the command stops at the first, so they measure the parsing and
# holding of the argument list alone, the one part that grows with the
# number of cards.
peak() {
    local runs=()
    for ((i = 0; i < 5; i++)); do
        runs+=("$(/usr/bin/time -f %M "$quorvix" list "$@" 2>&1 >/dev/null | tail -n 1)")
    done
    printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p
}
mem10=$(peak "${first10[@]}")
mem1000=$(peak "${files[@]}")
missing=("${files[@]/#/missing-}")
args10=$(peak "${missing[@]:0:10}")
args1000=$(peak "${missing[@]}")

bytes=$(cat "${files[@]}" | wc -c)
echo "cards: $count ($((bytes / 1024)) KiB), repetitions: $reps"
printf 'quorvix list: median %.1f ms, best %.1f ms\n' \
    "$(awk -v t="$list_median" 'BEGIN { print t * 1000 }')" \
    "$(awk -v t="$list_best" 'BEGIN { print t * 1000 }')"
printf 'cat:          median %.1f ms, best %.1f ms\n' \
    "$(awk -v t="$cat_median" 'BEGIN { print t * 1000 }')" \
    "$(awk -v t="$cat_best" 'BEGIN { print t * 1000 }')"
awk -v a="$list_median" -v b="$cat_median" -v c="$list_best" -v d="$cat_best" \
    'BEGIN { printf "ratio list/cat: median %.2f, best %.2f (target: at most 2)\n", a / b, c / d }'
echo "peak resident memory: ${mem10} KiB on 10 cards, ${mem1000} KiB on $count cards"
echo "  argument list alone (missing files): ${args10} KiB for 10 paths, ${args1000} KiB for $count"
