#!/usr/bin/env bash
# Benchmark of `quorvix browse`: the bytes written to the terminal per key
# press that moves the selection, and the time from the key to the redrawn
# screen, on an 80x24 screen. The program's own loop runs on a scripted
# terminal (bench/browse_bench.cpp) that presses Down and Up 1000 times:
#
#   - a full card (15 one-block saves with 32-character Shift_JIS titles), alone
#     and beside the sample card, in 24-bit colour, the 256-colour palette and
#     none;
#   - the sample card, whose saves have icons of their own.
#
# Goals: under 200 bytes a key press, under 5 ms from key to screen.
#
#   bench/browse_bench.sh [BUILD_DIR]     default BUILD_DIR: build
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bench=$build/quorvix-browse-bench
samples=$build/quorvix-samples

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$samples" --full 1 "$work" 2024 >/dev/null
"$samples" "$work" >/dev/null
cd "$work"
full=full_0000.mcd
quest="Sample Quest (USA).srm"

for depth in 24 256 none; do
    printf 'full card, one pane, depth %-4s: ' "$depth"
    "$bench" --depth "$depth" --saves 15 "$full"
done
printf 'full card beside the sample, depth 24  : '
"$bench" --depth 24 --saves 15 "$full" "$quest"
printf 'sample card (5 saves, icons), depth 24 : '
"$bench" --depth 24 --saves 5 "$quest"
printf 'sample card (5 saves, icons), depth 256: '
"$bench" --depth 256 --saves 5 "$quest"
