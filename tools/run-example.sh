#!/usr/bin/env bash
# Installs what is missing, builds (quietly: the log is shown only when a step
# fails), runs `gsengine analyze` on the bundled influenza study into a
# scratch folder (the repository is not written to) and shows its top gene
# sets with their direction. The last line names the report.
set -euo pipefail
cd "$(dirname "$0")/.."
log="$(mktemp)"
quietly() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "run-example: '$*' failed; its output is above" >&2
    exit 1
  fi
}
echo "building gsengine (installing missing packages first) ..."
quietly tools/install-deps.sh
quietly tools/build.sh build
out="$(mktemp -d)/flu"
./build/gsengine analyze --expression examples/influenza/expression.tsv \
  --samples examples/influenza/samples.tsv \
  --gene-sets examples/influenza/btm.gmt --gene-sets examples/influenza/kegg.gmt \
  --design paired --class-column hours --classes 77,0 --pair-column subject \
  --out "$out"
echo
echo "top gene sets, 77 h minus 0 h (all of them in $out/results.tsv):"
# Columns by their header names, so that added columns do not shift them.
awk -F'\t' '
  NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i
            printf "%4s  %-60s %-9s %5s %5s %11s %11s\n", "rank", "gene set", "direction", "up", "down", "qLS", "qKS"
            next }
  NR <= 11 { printf "%4s  %-60.60s %-9s %5s %5s %11s %11s\n", $c["rank"], $c["name"], $c["direction"], $c["up"], $c["down"], $c["qLS"], $c["qKS"] }
' "$out/results.tsv"
echo
echo "report: $out/report.html"
