#!/usr/bin/env bash
# Runs two builds of the engine on every study under tests/cases, on 1, 3 and
# all threads, whole and in shards merged, and reports any difference in the
# result files, the console or standard error.
#   tools/compare_engine_builds.sh OLD_BINARY NEW_BINARY
set -uo pipefail
old="$1"; new="$2"
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
differences=0
files="Success.txt Regpar.txt Pvalues.txt DEGs.txt"
run() {  # binary folder args...
  local binary="$1" folder="$2"; shift 2
  "$binary" "$folder" "$@" >"$folder.console" 2>"$folder.errors"
  echo "exit $?" >>"$folder.console"
}
compare() {  # label
  local label="$1" f
  for f in $files; do
    if ! cmp -s "$work/old/$f" "$work/new/$f"; then echo "DIFFERENT $label $f"; differences=1; fi
  done
  for f in console errors; do
    if ! cmp -s "$work/old.$f" "$work/new.$f"; then echo "DIFFERENT $label $f"; differences=1; fi
  done
}
for case in tests/cases/*/; do
  name=$(basename "$case")
  sets=$(head -c 64 "$case/input/GeneSet_data.txt" | awk '{print $1; exit}')
  for threads in 1 3 "$(nproc)"; do
    for side in old new; do
      rm -rf "${work:?}/$side"; mkdir "$work/$side"; cp "$case"/input/* "$work/$side/"
      binary=$([ $side = old ] && echo "$old" || echo "$new")
      run "$binary" "$work/$side" --threads "$threads"
    done
    compare "$name threads=$threads"
  done
  half=$(( (sets + 1) / 2 ))
  for side in old new; do
    rm -rf "${work:?}/$side"; mkdir "$work/$side"; cp "$case"/input/* "$work/$side/"
    binary=$([ $side = old ] && echo "$old" || echo "$new")
    : >"$work/$side.shards"
    "$binary" "$work/$side" --sets "1:$half" --threads 2 >>"$work/$side.shards" 2>&1
    [ "$half" -lt "$sets" ] && "$binary" "$work/$side" --sets "$((half + 1)):$sets" --threads 3 >>"$work/$side.shards" 2>&1
    "$binary" merge "$work/$side" >"$work/$side.console" 2>"$work/$side.errors"
    echo "exit $?" >>"$work/$side.console"
    cat "$work/$side.shards" >>"$work/$side.console"
  done
  compare "$name shards+merge"
done
[ $differences = 0 ] && echo "same: every study, thread count and shard split"
exit $differences
