#!/usr/bin/env bash
# Many permutation studies through the workflow on the local Slurm cluster
# against the same studies run whole, one per core, for docs/scale-out.md:
#
#   tools/permutation-scale-bench.sh STUDY_FOLDER [STUDIES [B [SHARDS [NODES]]]]   (default 50 1000 4 3)
#
# The studies are STUDY_FOLDER's study with seeds 1..STUDIES. Prints the wall
# time and the CPU time (user + system) of both, and whether every study's
# merged files equal its whole run's. Needs build/gsengine, snakemake,
# slurm-wlm and munge (tools/install-deps.sh), and root.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
study="$(realpath "$1")"
count="${2:-50}"
B="${3:-1000}"
shards="${4:-4}"
nodes="${5:-3}"
engine="$root/build/gsengine"
cores="$(nproc)"
work="$(mktemp -d /tmp/gsengine-permscale.XXXXXX)"
chmod 0755 "$work"
export GSENGINE_SLURM_DIR="$work/slurm"
trap '"$root/tools/slurm-local.sh" down >/dev/null || true; rm -rf "$work"' EXIT
now() { date +%s.%N; }
files=(DEGs.txt GeneSetNull.txt Pvalues.txt Regpar.txt GeneResults.txt RunSeed.txt Success.txt)

# Whole runs, one thread each, as many at once as there are cores.
for k in $(seq "$count"); do
  mkdir -p "$work/whole/s$k"
  for f in class_perm_params.txt LR_data.txt GeneSet_data.txt; do ln -s "$study/$f" "$work/whole/s$k/$f"; done
done
start="$(now)"
seq "$count" | xargs -P "$cores" -I{} /usr/bin/time -f "%U %S" -o "$work/whole/s{}.time" \
  "$engine" "$work/whole/s{}" --null permutation --permutations "$B" --seed {} --threads 1 >/dev/null 2>&1
wall="$(echo "$(now) - $start" | bc)"
cpu="$(cat "$work"/whole/*.time | awk '{t += $1 + $2} END {print t}')"
echo "| $count whole runs, one thread each, $cores at once | $count | $(printf %.1f "$wall") s | $(printf %.1f "$cpu") s | - |"

# The engine's CPU time in every job (shards and merges), added to one file.
cat >"$work/timed-gsengine" <<EOW
#!/bin/sh
exec /usr/bin/time -a -o "$work/flow-cpu.txt" -f "%U %S" "$engine" "\$@"
EOW
chmod +x "$work/timed-gsengine"
"$root/tools/slurm-local.sh" up --nodes "$nodes" >/dev/null
eval "$("$root/tools/slurm-local.sh" env)"
{
  echo "engine: $work/timed-gsengine"
  echo "results: $work/flow/results"
  echo "shards: $shards"
  echo "min_shard_seconds: 0"
  echo "shard_threads: 1"
  echo "null_mode: permutation"
  echo "permutations: $B"
  echo "studies:"
  for k in $(seq "$count"); do echo "  s$k: {folder: $study, seed: $k}"; done
} >"$work/flow.yaml"
mkdir -p "$work/flow"
start="$(now)"
(cd "$work/flow" && snakemake -s "$root/workflow/Snakefile" --configfile "$work/flow.yaml" \
  --profile "$root/workflow/profiles/slurm" >"$work/flow/snakemake.log" 2>&1) ||
  { tail -n 30 "$work/flow/snakemake.log"; exit 1; }
wall="$(echo "$(now) - $start" | bc)"
cpu="$(awk 'NF == 2 {t += $1 + $2} END {print t}' "$work/flow-cpu.txt")"
same=yes
for k in $(seq "$count"); do
  for f in "${files[@]}"; do cmp -s "$work/whole/s$k/$f" "$work/flow/results/s$k/$f" || same="NO (s$k/$f)"; done
done
echo "| workflow, $shards shards of relabelled studies each, $nodes nodes | $((count * shards)) | $(printf %.1f "$wall") s | $(printf %.1f "$cpu") s (the engine in every job) | $same |"
