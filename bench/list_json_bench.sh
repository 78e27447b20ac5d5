#!/usr/bin/env bash
# Benchmark of `quorvix list --json`: one invocation over 10000 generated
# cards against the table output of the same files and against `cat` of them,
# and peak resident memory on 100 and on 10000 cards (which differ by the
# argument list alone: each card's line is written and the card released
# before the next card is read).
#
#   bench/list_json_bench.sh [BUILD_DIR]    default BUILD_DIR: build
#   REPS=9 bench/list_json_bench.sh ...     runs per figure (default 5)
#
# Needs GNU time as /usr/bin/time (Debian package "time") and about 1.3 GB
# of memory and of disk for the cards.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
quorvix=$build/quorvix
reps=${REPS:-5}
count=10000

[[ -x /usr/bin/time ]] || { echo "list_json_bench: /usr/bin/time is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/quorvix-samples" --random "$count" "$work/cards" 2026
cd "$work/cards"
files=(random_*)

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# "seconds peak-KiB": the medians over `reps` runs, stdout discarded.
measure() {
    local runs=()
    for ((i = 0; i < reps; i++)); do
        # A command that fails (the missing files) is measured all the same.
        runs+=("$({ /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null || true; } | tail -n 1)")
    done
    echo "$(printf '%s\n' "${runs[@]}" | cut -d' ' -f1 | median)" \
         "$(printf '%s\n' "${runs[@]}" | cut -d' ' -f2 | median)"
}

cat "${files[@]}" >/dev/null  # the page cache, warm for every command
lines=$("$quorvix" list --json "${files[@]}" | wc -l)
[[ $lines -eq $count ]] || { echo "list_json_bench: $lines lines for $count cards" >&2; exit 1; }

read -r json_s json_kib < <(measure "$quorvix" list --json "${files[@]}")
read -r table_s table_kib < <(measure "$quorvix" list "${files[@]}")
read -r cat_s _ < <(measure cat "${files[@]}")
read -r _ json100_kib < <(measure "$quorvix" list --json "${files[@]:0:100}")
# Paths of files that do not exist: every line is an error object, so this
# is the parsing and holding of the argument list alone, the one part that
# grows with the number of cards.
missing=("${files[@]/#/missing-}")
read -r _ args_kib < <(measure "$quorvix" list --json "${missing[@]}")

echo "cards: $count, runs per figure: $reps (medians)"
echo "list --json: ${json_s} s, peak ${json_kib} KiB"
echo "list:        ${table_s} s, peak ${table_kib} KiB"
echo "cat:         ${cat_s} s"
awk -v a="$json_s" -v b="$table_s" -v c="$cat_s" \
    'BEGIN { printf "ratios: json/table %.2f, json/cat %.2f\n", a / b, a / c }'
echo "peak memory of list --json: ${json100_kib} KiB on 100 cards, ${json_kib} KiB on $count"
echo "  argument list alone ($count missing files): ${args_kib} KiB"
