#!/usr/bin/env bash
# The workflow (workflow/Snakefile) for two small studies, a direct and an
# approximate one, in shards of 7 sets: run locally with --cores and on a
# one-node Slurm cluster started here (tools/slurm-local.sh); each merged
# result file must equal that of one engine run, byte for byte. Exits 77
# (skipped) with the reason when Snakemake or the scheduler cannot be had.
#
#   workflow_cluster_test.sh GSENGINE_BINARY REPOSITORY_ROOT
set -euo pipefail
engine="$(realpath "$1")"
root="$(realpath "$2")"
studies=(twoclass-direct paired-approx)
result_files=(DEGs.txt Pvalues.txt Regpar.txt Success.txt)

skip() {
  echo "SKIPPED: $*"
  exit 77
}
for tool in snakemake sbatch slurmctld slurmd munged mungekey; do
  command -v "$tool" >/dev/null 2>&1 ||
    skip "$tool is not installed (tools/install-deps.sh installs snakemake, slurm-wlm and munge)"
done
[ "$(id -u)" -eq 0 ] || skip "starting the local cluster needs root (munged runs as the user munge)"

work="$(mktemp -d /tmp/gsengine-cluster-test.XXXXXX)"
chmod 0755 "$work"  # munged, run as the user munge, keeps its socket inside
export GSENGINE_SLURM_DIR="$work/slurm"
finish() {
  local status=$?
  # Also after a start that failed half-way: nothing of ours stays running.
  "$root/tools/slurm-local.sh" down >/dev/null 2>&1 || true
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    echo "failed; logs kept in $work"
  else
    rm -rf "$work"
  fi
}
trap finish EXIT

# A port pair nothing else listens on, so a cluster someone already runs here
# is left alone.
port_free() { ! ss -ltnH "sport = :$1" 2>/dev/null | grep -q .; }
for port in $(seq 16817 2 16899); do
  if port_free "$port" && port_free $((port + 1)); then break; fi
done
export GSENGINE_SLURM_PORT="$port"

# One run of each study, to compare with.
for s in "${studies[@]}"; do
  mkdir -p "$work/single/$s"
  cp "$root/tests/cases/$s/input/"* "$work/single/$s/"
  "$engine" "$work/single/$s" --threads 2 >"$work/single/$s.log" 2>&1
done

write_config() {
  cat >"$work/$1.yaml" <<EOF
engine: $engine
results: $work/$1/results
shard_size: 7
shard_threads: 2
studies:
EOF
  for s in "${studies[@]}"; do
    printf '  %s:\n    folder: %s\n' "$s" "$root/tests/cases/$s/input" >>"$work/$1.yaml"
  done
}

compare() {
  local where="$1" s f
  for s in "${studies[@]}"; do
    for f in "${result_files[@]}"; do
      if ! cmp "$work/single/$s/$f" "$work/$where/results/$s/$f"; then
        echo "FAILED: $where: $s/$f differs from one run's"
        exit 1
      fi
    done
  done
  echo "$where: every merged file equals one run's"
}

echo "== locally, snakemake --cores 4"
write_config local
mkdir -p "$work/local"
(cd "$work/local" && snakemake -s "$root/workflow/Snakefile" --configfile "$work/local.yaml" --cores 4 -q \
  >"$work/local/snakemake.log" 2>&1) || { tail -n 40 "$work/local/snakemake.log"; exit 1; }
compare local

echo "== on a local Slurm cluster"
if ! "$root/tools/slurm-local.sh" up; then
  tail -n 20 "$GSENGINE_SLURM_DIR"/log/* 2>/dev/null || true
  skip "the local Slurm cluster could not be brought up on this machine (see above)"
fi
eval "$("$root/tools/slurm-local.sh" env)"
write_config cluster
mkdir -p "$work/cluster"
# Without USER, as in a bare batch shell: the workflow supplies it.
(cd "$work/cluster" && env -u USER snakemake -s "$root/workflow/Snakefile" --configfile "$work/cluster.yaml" \
  --profile "$root/workflow/profiles/slurm" >"$work/cluster/snakemake.log" 2>&1) ||
  { tail -n 40 "$work/cluster/snakemake.log"; exit 1; }
compare cluster
# Every shard and merge ran as a Slurm job: 5 + 4 shards and 2 merges.
jobs="$(grep -c 'JobState=COMPLETED' "$GSENGINE_SLURM_DIR/log/jobcomp.txt" || true)"
if [ "$jobs" -lt 11 ]; then
  echo "FAILED: the scheduler completed $jobs jobs, not the 11 of the workflow"
  exit 1
fi
echo "the scheduler completed $jobs jobs"
