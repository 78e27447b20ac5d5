#!/usr/bin/env bash
# Every speed figure of quorvix in one table, each ratio from this one run on
# this machine: instructions by callgrind, times as medians of whole-process
# runs taken in turn with their yardstick (A B A B ...), the ratio the median
# of the pairs' ratios.
#
#   bench/figures.sh [RELEASE_BUILD [DYNAMIC_BUILD]]
#       RELEASE_BUILD  the static release download (preset "release"; default build-release)
#       DYNAMIC_BUILD  the dynamically linked binary the Debian package ships
#                      (preset "default"; default build)
#   REPS=9 bench/figures.sh ...   runs per timing (default 5)
#   SAMPLES=PATH                  the quorvix-samples that makes the cards (default RELEASE_BUILD's)
#   CRYPTO_BENCH=PATH             the quorvix-crypto-bench to time (default RELEASE_BUILD's)
#   WORK=DIR                      where the cards and outputs go (default a new directory in
#                                 TMPDIR; export flushes every file, so it should be a real disk)
#
# The yardsticks are the programs beside this script (bench/read_floor.c,
# bench/list_floor.c, bench/export_floor.c, compiled here with cc), `openssl
# speed`, and quorvix's own `convert --to gme`. Where a figure is compared
# with the C tool of this field, that tool's figure is a fixed reference
# measured once on this machine, not run here, and says so.
#
# Needs valgrind, cc, libutf8proc-dev (for list_floor) and openssl; about
# 1.5 GB of disk for the cards.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
release=$(cd "${1:-$root/build-release}" && pwd)
dynamic=$(cd "${2:-$root/build}" && pwd)
reps=${REPS:-5}
samples=${SAMPLES:-$release/quorvix-samples}
crypto_bench=${CRYPTO_BENCH:-$release/quorvix-crypto-bench}

for tool in valgrind callgrind_annotate cc openssl; do
    command -v "$tool" >/dev/null || { echo "figures: $tool is missing" >&2; exit 1; }
done

if [[ -n ${WORK:-} ]]; then
    work=$(mktemp -d "$WORK/figures.XXXXXX")
else
    work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT

# ---- the yardsticks and the cards ----
sed 's/inline constexpr std::uint16_t/static const uint16_t/' \
    "$root/src/ps1/jis0208_index.inc" >"$work/jis0208_index.h"
cc -O2 -o "$work/read_floor" "$root/bench/read_floor.c"
# Static, as the release binary is: a one-card run then costs what the work
# and a static start cost, without the dynamic loader.
cc -O2 -static -I"$work" -o "$work/list_floor" "$root/bench/list_floor.c" -lutf8proc
cc -O2 -o "$work/export_floor" "$root/bench/export_floor.c"

"$samples" --full 1000 "$work/full" 25 >/dev/null
"$samples" --random 10000 "$work/cards" 2024 >/dev/null
cd "$work"
full=(full/full_*)
full100=("${full[@]:0:100}")
card=${full[0]}
cards=(cards/random_*)
cat "${full[@]}" "${cards[@]}" >/dev/null  # the page cache, warm for every command

# list_floor must print what quorvix prints, or it is not the same work.
"$work/list_floor" "${full[@]}" >list_floor.out
"$release/quorvix" list "${full[@]}" >list.out
cmp -s list_floor.out list.out || { echo "figures: list_floor and quorvix list differ" >&2; exit 1; }

# ---- measuring ----

# Instructions of one run of the command (callgrind), its output discarded;
# the profile is kept in cg.out.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>cg.err
    awk '/refs:/ { gsub(",", "", $NF); print $NF }' cg.err
}

# The share, in per cent, of the last profile's instructions spent in the
# dynamic loader.
loader_share() {
    callgrind_annotate --threshold=100 cg.out 2>/dev/null | awk '
        /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
        /ld-linux/ { gsub(",", "", $1); loader += $1 }
        END { printf "%.0f", total ? 100 * loader / total : 0 }'
}

# Seconds taken by one evaluation of the shell words in $1, output discarded.
elapsed() {
    local start=$EPOCHREALTIME
    eval "$1" >/dev/null 2>&1
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

# "A B A/B": the medians of `reps` runs of $1 and of $2, taken in turn after
# one warm-up run each, and the median of the pairs' ratios. $3, when given,
# is evaluated before every run (emptying an output directory).
paired() {
    local a=() b=() r=() i ta tb
    local before=${3:-:}
    eval "$before"; eval "$1" >/dev/null 2>&1 || true
    eval "$before"; eval "$2" >/dev/null 2>&1 || true
    for ((i = 0; i < reps; i++)); do
        eval "$before"; ta=$(elapsed "$1")
        eval "$before"; tb=$(elapsed "$2")
        a+=("$ta") b+=("$tb") r+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN { printf "%.6f", x / y }')")
    done
    echo "$(median "${a[@]}") $(median "${b[@]}") $(median "${r[@]}")"
}

# ---- the table ----
commas() { printf '%s' "$1" | rev | sed 's/[0-9]\{3\}/&,/g; s/,$//' | rev; }
row() { printf '| %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
seconds() { awk -v t="$1" 'BEGIN { printf "%.3f s", t }'; }

kC_TOOL_LIST=338147   # the C tool's one-card list of a full card, instructions
kC_TOOL_EXPORT=3.38   # the C tool's export of 100 full cards, one call per save, seconds
fixed="(fixed reference, not run here)"

echo "quorvix speed figures, $(date -u +%Y-%m-%d), $(nproc) processors, $reps runs per timing"
echo "release: $release/quorvix"
echo "dynamic: $dynamic/quorvix"
echo
row figure quorvix against ratio
row --- --- --- ---

# One-card list of a full card.
floor_one=$(instructions "$work/list_floor" "$card")
release_one=$(instructions "$release/quorvix" list "$card")
row "one-card \`list\` of a full card (15 saves, 64-byte Shift_JIS titles), release binary" \
    "$(commas "$release_one") instructions" "bench/list_floor.c: $(commas "$floor_one")" \
    "$(ratio "$release_one" "$floor_one")"
row "" "" "the C tool of this field: $(commas $kC_TOOL_LIST) $fixed" \
    "$(ratio "$release_one" $kC_TOOL_LIST)"
dynamic_one=$(instructions "$dynamic/quorvix" list "$card")
share=$(loader_share)
row "the same, the package's dynamic binary" \
    "$(commas "$dynamic_one") instructions ($share% in the dynamic loader's own code)" \
    "the C tool: $(commas $kC_TOOL_LIST) $fixed" "$(ratio "$dynamic_one" $kC_TOOL_LIST)"
loop_list() { for ((k = 0; k < 200; k++)); do "$1/quorvix" list "$card"; done; }
read -r t_dyn t_rel t_ratio < <(paired "loop_list $dynamic" "loop_list $release")
row "  time a call, 200 one-card runs" \
    "$(awk -v t="$t_dyn" 'BEGIN { printf "%.2f ms", t * 5 }') (dynamic)" \
    "$(awk -v t="$t_rel" 'BEGIN { printf "%.2f ms", t * 5 }') (release)" \
    "$(awk -v r="$t_ratio" 'BEGIN { printf "%.2fx", r }')"

# Many cards in one process.
read -r t_list t_floor t_ratio < <(paired "$release/quorvix list ${cards[*]}" \
                                          "$work/read_floor ${cards[*]}")
row "\`list\` of 10,000 cards in one process, release" "$(seconds "$t_list")" \
    "reading the same files into a page-aligned buffer (bench/read_floor.c): $(seconds "$t_floor")" \
    "$(awk -v r="$t_ratio" 'BEGIN { printf "%.2fx", r }')"

list1000=$(instructions "$release/quorvix" list "${full[@]}")
floor1000=$(instructions "$work/list_floor" "${full[@]}")
row "\`list\` of 1,000 full cards, release" "$(commas $((list1000 / 1000))) instructions a card" \
    "bench/list_floor.c, the same work: $(commas $((floor1000 / 1000)))" \
    "$(ratio "$list1000" "$floor1000")"

read -r t_json t_floor t_ratio < <(paired "$release/quorvix list --json ${cards[*]}" \
                                          "$work/read_floor ${cards[*]}")
row "\`list --json\` of 10,000 cards" "$(seconds "$t_json")" "the read floor: $(seconds "$t_floor")" \
    "$(awk -v r="$t_ratio" 'BEGIN { printf "%.2fx", r }')"
read -r t_check t_floor t_ratio < <(paired "$release/quorvix check ${cards[*]}" \
                                           "$work/read_floor ${cards[*]}")
row "\`check\` of 10,000 cards" "$(seconds "$t_check")" "the read floor: $(seconds "$t_floor")" \
    "$(awk -v r="$t_ratio" 'BEGIN { printf "%.2fx", r }')"

# Export: one process per card, every save of it into a directory of its own.
loop_export() {
    local k=0 f
    for f in "${full100[@]}"; do
        mkdir "out/$k"
        "$@" "$f" "out/$k"
        k=$((k + 1))
    done
}
read -r t_export t_floor t_ratio < <(paired "loop_export $release/quorvix export --all" \
                                            "loop_export $work/export_floor" \
                                            "rm -rf out; mkdir out")
row "\`export --all\` of 100 full cards (15 saves each), one call a card" "$(seconds "$t_export")" \
    "bench/export_floor.c, each file flushed before its rename, the directory once: $(seconds "$t_floor")" \
    "$(awk -v r="$t_ratio" 'BEGIN { printf "%.2fx", r }')"
row "" "" "the C tool, one call per save, flushing nothing: $kC_TOOL_EXPORT s $fixed" \
    "$(ratio "$t_export" $kC_TOOL_EXPORT)"

# Conversions of one card.
rm -f one.mcx one.gme
mcx=$(instructions "$release/quorvix" convert --to mcx "$card" one.mcx)
gme=$(instructions "$release/quorvix" convert --to gme "$card" one.gme)
row "\`convert -t mcx\`, one card (callgrind's processor has no SHA extensions)" \
    "$(commas "$mcx") instructions" "\`-t gme\`: $(commas "$gme")" "$(ratio "$mcx" "$gme")"
loop_convert() { for ((k = 0; k < 200; k++)); do "$release/quorvix" convert --to "$1" "$card" "out/$k"; done; }
read -r t_mcx t_gme t_ratio < <(paired "loop_convert mcx" "loop_convert gme" "rm -rf out; mkdir out")
row "  time a call, 200 runs" "$(awk -v t="$t_mcx" 'BEGIN { printf "%.2f ms", t * 5 }')" \
    "$(awk -v t="$t_gme" 'BEGIN { printf "%.2f ms", t * 5 }')" \
    "$(awk -v r="$t_ratio" 'BEGIN { printf "%.2fx", r }')"

# Cryptography of 128 KiB against OpenSSL.
"$crypto_bench" >crypto.out
# The first figure after the label: the path the program takes.
ours() {
    awk -v what="$1" 'index($0, what) == 1 {
        split(substr($0, length(what) + 1), f, " "); print f[1]; exit }' crypto.out
}
openssl_us() {
    openssl speed -seconds 1 -bytes 131072 "$@" 2>/dev/null | tail -n 1 |
        awk '{ v = $NF; sub(/k$/, "", v); printf "%.1f", 131072 / (v * 1000) * 1e6 }'
}
sha=$(ours "SHA-256 of 128 KiB") hmac=$(ours "HMAC-SHA1 of 128 KiB")
aes=$(ours "AES-128-CBC encryption of 128 KiB")
o_sha=$(openssl_us -evp sha256) o_hmac=$(openssl_us -hmac sha1) o_aes=$(openssl_us -evp aes-128-cbc)
row "SHA-256 / HMAC-SHA1 / AES-128-CBC encryption of 128 KiB" "$sha / $hmac / $aes us" \
    "OpenSSL on this machine: $o_sha / $o_hmac / $o_aes us" \
    "$(ratio "$sha" "$o_sha") / $(ratio "$hmac" "$o_hmac") / $(ratio "$aes" "$o_aes")"
echo
echo "quorvix-crypto-bench:"
cat crypto.out
