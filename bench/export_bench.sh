#!/usr/bin/env bash
# One timed loop of `quorvix export --all`, for an outside timer
# (/usr/bin/time, or a paired whole-process timing of two builds): every card
# in CARDS exported into a directory of its own under OUT, which the loop
# empties first (export never replaces a file).
#
#   build/quorvix-samples --full 100 CARDS 2024      100 full cards (1500 saves)
#   QUORVIX=build-release/quorvix bench/export_bench.sh CARDS OUT
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quorvix=${QUORVIX:-$root/build/quorvix}
cards=$1 out=$2
rm -rf "$out"
mkdir -p "$out"
for f in "$cards"/*; do "$quorvix" export --all "$f" "$out/${f##*/}" 2>/dev/null; done
