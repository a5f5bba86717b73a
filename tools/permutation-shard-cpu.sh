#!/usr/bin/env bash
# The CPU time of the permutation null run whole and in shards, cut by sets
# (every shard runs all B relabelled studies, tests every gene in each, and
# scores its own sets) and cut by relabelled studies (every shard scores all
# sets in its own studies), for docs/scale-out.md; checks that both merges
# give the whole run's files.
#
#   tools/permutation-shard-cpu.sh STUDY_FOLDER [B [SHARDS [THREADS]]]   (default 1000 4 2)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
study="$(realpath "$1")"
B="${2:-1000}"
shards="${3:-4}"
threads="${4:-2}"
engine="$root/build/gsengine"
work="$(mktemp -d /tmp/gsengine-permcpu.XXXXXX)"
trap 'rm -rf "$work"' EXIT
files=(DEGs.txt GeneSetNull.txt Pvalues.txt Regpar.txt GeneResults.txt RunSeed.txt Success.txt)

folder() {
  mkdir -p "$work/$1"
  for f in class_perm_params.txt LR_data.txt GeneSet_data.txt; do ln -sf "$study/$f" "$work/$1/$f"; done
  echo "$work/$1"
}
# cpu COMMAND...: adds the command's user + system seconds to $cpu_total
cpu_total=0
cpu() {
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" >>"$work/log" 2>&1
  cpu_total="$(awk -v t="$cpu_total" '{print t + $1 + $2}' "$work/time")"
}
ranges() {  # ranges N: $shards contiguous ranges over 1..N
  awk -v n="$1" -v s="$shards" 'BEGIN { for (k = 0; k < s; k++) { f = int(k * n / s) + 1; l = int((k + 1) * n / s); if (l >= f) print f ":" l } }'
}
sets="$(head -1 "$study/GeneSet_data.txt" | awk '{print $1}')"
options=(--null permutation --permutations "$B" --threads "$threads")

whole="$(folder whole)"
cpu "$engine" "$whole" "${options[@]}"
one="$cpu_total"
echo "| whole run | 1 | $(printf %.1f "$one") s | 1.00 | - |"
for cut in sets relabellings; do
  dir="$(folder "$cut")"
  cpu_total=0
  n="$sets"
  [ "$cut" = relabellings ] && n="$B"
  for range in $(ranges "$n"); do cpu "$engine" "$dir" "--$cut" "$range" "${options[@]}"; done
  cpu "$engine" merge "$dir"
  same=yes
  for f in "${files[@]}"; do cmp -s "$whole/$f" "$dir/$f" || same="NO ($f)"; done
  echo "| $shards shards by $cut, merged | $shards | $(printf %.1f "$cpu_total") s | $(awk -v a="$cpu_total" -v b="$one" 'BEGIN{printf "%.2f", a / b}') | $same |"
done
