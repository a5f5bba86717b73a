#!/usr/bin/env bash
# The command line's results on the bundled influenza study (paired design,
# 77 against 0 hours within each subject, both gene set files, the default
# null: the exact tails),
# which the R and Python packages must reproduce set by set:
# tests/fixtures/influenza_paired_results.tsv. Run after building build/gsengine.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/gsengine analyze --quiet --expression examples/influenza/expression.tsv \
  --samples examples/influenza/samples.tsv \
  --gene-sets examples/influenza/btm.gmt --gene-sets examples/influenza/kegg.gmt \
  --design paired --class-column hours --classes 77,0 --pair-column subject --out "$out/flu"
# The leading genes and descriptions are left out to keep the fixture small.
cut -f1,3,6-13 "$out/flu/results.tsv" >tests/fixtures/influenza_paired_results.tsv
