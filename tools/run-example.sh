#!/usr/bin/env bash
# Installs what is missing, builds, and runs `gsengine analyze` on the bundled
# influenza study into a scratch folder (the repository is not written to);
# then the bare engine on examples/twoclass, as a front end starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/build.sh build
out="$(mktemp -d)/flu"
./build/gsengine analyze --expression examples/influenza/expression.tsv \
  --samples examples/influenza/samples.tsv \
  --gene-sets examples/influenza/btm.gmt --gene-sets examples/influenza/kegg.gmt \
  --design paired --class-column hours --classes 77,0 --pair-column subject \
  --out "$out"
echo
echo "report: $out/report.html"
echo "top gene sets ($out/results.tsv):"
head -6 "$out/results.tsv" | cut -f1,3,6,8,9,11,12
work="$(mktemp -d)"
cp examples/twoclass/* "$work/"
./build/gsengine "$work" > "$work/console.txt"
echo
echo "the engine alone on examples/twoclass: results in $work"
head -5 "$work/DEGs.txt"
