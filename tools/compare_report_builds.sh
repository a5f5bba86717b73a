#!/usr/bin/env bash
# Runs the report of two builds on the same finished folders and reports any
# difference in results.tsv, genes.tsv, report.html, run.json (the clock's
# times left out) or the console: every study under tests/cases in its own
# mode and with the exact and permutation nulls, and the bundled and
# fixture studies through `analyze` (pairs, several classes, covariates, the
# variance model, read counts, a gene table with and without a statistic),
# its own report and the report of its folder.
#   tools/compare_report_builds.sh OLD_BINARY NEW_BINARY
set -uo pipefail
old="$1"; new="$2"
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
differences=0
timeless() {  # file: the clock's times, the stages' seconds and the binary's path left out
  sed -E "s/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/TIME/g; s/\"(prepare|engine|report)\": [0-9.e+-]+/\"\1\": S/;
    s#$old|$new#BINARY#g" "$1"
}
compare() {  # label
  local f
  for f in results.tsv genes.tsv report.html run.json report.console; do
    if ! cmp -s <(timeless "$work/old/$f") <(timeless "$work/new/$f"); then echo "DIFFERENT $1 $f"; differences=1; fi
  done
}
reportBoth() {  # label: the finished folder is $work/run
  # Each side reports on a copy at the same path: the folder's name is in the files.
  for side in old new; do
    rm -rf "${work:?}/$side" "$work/report"; cp -a "$work/run" "$work/report"
    binary=$([ $side = old ] && echo "$old" || echo "$new")
    "$binary" report "$work/report" --threads 3 >"$work/report/report.console" 2>&1
    echo "exit $?" >>"$work/report/report.console"
    mv "$work/report" "$work/$side"
  done
  compare "$1"
}
for case in tests/cases/*/; do
  name=$(basename "$case")
  for mode in settings exact "permutation --permutations 40"; do
    rm -rf "${work:?}/run"; mkdir "$work/run"; cp "$case"/input/* "$work/run/"
    if [ "$mode" = settings ]; then "$new" "$work/run" --threads 3 >/dev/null 2>&1
    else "$new" "$work/run" --threads 3 --null $mode >/dev/null 2>&1; fi
    reportBoth "$name null=$mode"
  done
done
analyzed() {  # label, analyze's options: analyze's own report, then the report of its folder
  local label="$1"; shift
  for side in old new; do
    rm -rf "${work:?}/$side" "$work/report"
    binary=$([ $side = old ] && echo "$old" || echo "$new")
    "$binary" analyze --quiet --threads 3 --out "$work/report" "$@" >"$work/analyze.console" 2>&1
    echo "exit $?" >>"$work/analyze.console"
    mv "$work/report" "$work/$side"; mv "$work/analyze.console" "$work/$side/report.console"
  done
  compare "$label (analyze)"
  grep -q "exit 0" "$work/new/report.console" || { echo "analyze failed: $label"; differences=1; return; }
  rm -rf "${work:?}/run"; cp -a "$work/new" "$work/run"; rm "$work/run/report.console"
  reportBoth "$label"
}
analyzed "influenza paired, covariates" --expression examples/influenza/expression.tsv \
  --samples examples/influenza/samples.tsv --gene-sets examples/influenza/btm.gmt \
  --design paired --class-column hours --classes 77,0 --pair-column subject
analyzed "influenza multi-class" --expression examples/influenza/expression.tsv \
  --samples examples/influenza/samples.tsv --gene-sets examples/influenza/kegg.gmt \
  --design multi-class --class-column hours
analyzed "influenza two-class, covariates" --expression examples/influenza/expression.tsv \
  --samples examples/influenza/samples.tsv --gene-sets examples/influenza/btm.gmt \
  --design two-class --class-column hours --classes 77,0 --covariates gender,age
analyzed "influenza two-class, variance model" --expression examples/influenza/expression.tsv \
  --samples examples/influenza/samples.tsv --gene-sets examples/influenza/btm.gmt \
  --design two-class --class-column hours --classes 77,0 --variance-model
analyzed "counts" --expression tests/fixtures/count_study/counts.tsv --counts \
  --samples tests/fixtures/count_study/samples.tsv --gene-sets tests/fixtures/count_study/sets.gmt \
  --design two-class --class-column group
analyzed "gene table" --ranked tests/fixtures/ranked/deseq2_results.csv --gene-sets tests/fixtures/ranked/sets.gmt
awk -F'\t' 'NR == 1 { print "gene\tP.Value"; next } { print $1 "\t" $5 }' tests/fixtures/ranked/limma_toptable.tsv \
  >"$work/p_only.tsv"
analyzed "gene table, p only" --ranked "$work/p_only.tsv" --gene-sets tests/fixtures/ranked/sets.gmt
[ $differences = 0 ] && echo "same: every study's report"
exit $differences
