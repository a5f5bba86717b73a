#!/usr/bin/env bash
# Measures the workflow on the local Slurm cluster (one node, or
# GSENGINE_SLURM_NODES nodes sharing this machine) against one whole run, for
# docs/scale-out.md:
#
#   tools/scale-out-bench.sh STUDY_FOLDER [SHARD_COUNTS...]    (default 1 4 16 64)
#
# STUDY_FOLDER holds a prepared study (tools/make_scale_study.py writes the
# one of the document). Prints one table row per configuration: wall time,
# jobs, and whether every merged file equals the whole run's. Needs
# build/gsengine, snakemake, slurm-wlm and munge (tools/install-deps.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
study="$(realpath "$1")"
shift
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 4 16 64)
engine="$root/build/gsengine"
cores="$(nproc)"
[ -x "$engine" ] || { echo "build first: tools/build.sh" >&2; exit 1; }

work="$(mktemp -d /tmp/gsengine-scale.XXXXXX)"
chmod 0755 "$work"
export GSENGINE_SLURM_DIR="$work/slurm"
trap '"$root/tools/slurm-local.sh" down >/dev/null || true; rm -rf "$work"' EXIT

now() { date +%s.%N; }
sets="$(head -1 "$study/GeneSet_data.txt" | awk '{print $1}')"
echo "study $study: $sets gene sets; $cores cores"

mkdir -p "$work/whole"
for f in class_perm_params.txt LR_data.txt GeneSet_data.txt; do ln -s "$study/$f" "$work/whole/$f"; done
start="$(now)"
"$engine" "$work/whole" >"$work/whole.log"
whole="$(echo "$(now) - $start" | bc)"
echo "| whole run, gsengine FOLDER | 1 | $cores | $(printf %.1f "$whole") s | - |"

# The fixed cost of one shard: checksums, reading, per-gene tests, one set.
mkdir -p "$work/fixed"
for f in class_perm_params.txt LR_data.txt GeneSet_data.txt; do ln -s "$study/$f" "$work/fixed/$f"; done
start="$(now)"
"$engine" "$work/fixed" --sets 1:1 --threads "$cores" >/dev/null
echo "| one shard of set 1 only (fixed cost) | 1 | $cores | $(printf %.2f "$(echo "$(now) - $start" | bc)") s | - |"

"$root/tools/slurm-local.sh" up --nodes "${GSENGINE_SLURM_NODES:-1}" >/dev/null
eval "$("$root/tools/slurm-local.sh" env)"
for shards in "${counts[@]}"; do
  threads=$((cores / (shards < cores ? shards : cores)))
  run="$work/shards-$shards"
  mkdir -p "$run"
  cat >"$run/config.yaml" <<EOF
engine: $engine
results: $run/results
shards: $shards
min_shard_seconds: 0
shard_threads: $threads
studies:
  scale:
    folder: $study
EOF
  start="$(now)"
  (cd "$run" && snakemake -s "$root/workflow/Snakefile" --configfile "$run/config.yaml" \
    --profile "$root/workflow/profiles/slurm" >"$run/snakemake.log" 2>&1) ||
    { tail -n 30 "$run/snakemake.log"; exit 1; }
  wall="$(echo "$(now) - $start" | bc)"
  same=yes
  for f in DEGs.txt Pvalues.txt Regpar.txt Success.txt; do
    cmp -s "$work/whole/$f" "$run/results/scale/$f" || same="NO ($f)"
  done
  echo "| $shards shards of equal work, Slurm | $shards | $threads per shard | $(printf %.1f "$wall") s | $same |"
done
