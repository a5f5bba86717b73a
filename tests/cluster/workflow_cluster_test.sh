#!/usr/bin/env bash
# The workflow (workflow/Snakefile) locally and on a three-node Slurm cluster
# started here (tools/slurm-local.sh), for five studies: a direct and an
# approximate prepared folder, the influenza example with its KEGG sets
# sorted by size, once given as `prepare:` options and once as a folder that
# prepare wrote (with its names files), and a permutation study cut by
# relabelled studies. Each merged file must equal that of one engine run,
# byte for byte. Also: the configuration is checked (a table of cases, each
# refused by name, none with a Python traceback; --lint is clean); shards
# are cut by work; a second local run with another shard plan leaves the
# first plan's parts out; on the cluster one shard fails once and its retry
# gives the same bytes, jobs run on more than one node, and a refused merge
# leaves the folder as it was. Then a table of faults, one row each (a
# cancelled shard, shards failing twice and always, a refused merge, a
# stale part of another seed, another working folder with another seed, a
# full disk under the merge): each ends in one run's bytes or in a clear
# stop that keeps nothing another configuration made. Exits 77 (skipped)
# with the reason when Snakemake or the scheduler cannot be had.
#
#   workflow_cluster_test.sh GSENGINE_BINARY REPOSITORY_ROOT
set -euo pipefail
engine="$(realpath "$1")"
root="$(realpath "$2")"
result_files=(DEGs.txt Pvalues.txt Regpar.txt GeneResults.txt Success.txt)
nodes=3
permutations=40

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*"
  exit 1
}
for tool in snakemake sbatch slurmctld slurmd munged mungekey; do
  command -v "$tool" >/dev/null 2>&1 ||
    skip "$tool is not installed (tools/install-deps.sh installs snakemake, slurm-wlm and munge)"
done
python3 -c "import jsonschema" 2>/dev/null ||
  skip "Python's jsonschema is not installed (Snakemake's validate needs it; tools/install-deps.sh installs python3-jsonschema)"
[ "$(id -u)" -eq 0 ] || skip "starting the local cluster needs root (munged runs as the user munge)"

work="$(mktemp -d /tmp/gsengine-cluster-test.XXXXXX)"
chmod 0755 "$work"  # munged, run as the user munge, keeps its socket inside
export GSENGINE_SLURM_DIR="$work/slurm"
finish() {
  local status=$?
  # Also after a start that failed half-way: nothing of ours stays running.
  "$root/tools/slurm-local.sh" down >/dev/null 2>&1 || true
  if mountpoint -q "$work/full/results/twoclass-direct" 2>/dev/null; then
    umount "$work/full/results/twoclass-direct" || true
  fi
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    echo "failed; logs kept in $work"
  else
    rm -rf "$work"
  fi
}
trap finish EXIT

# Ports nothing else listens on (slurmctld and one per node), so a cluster
# someone already runs here is left alone.
port_free() { ! ss -ltnH "sport = :$1" 2>/dev/null | grep -q .; }
for port in $(seq 16817 4 16999); do
  free=1
  for k in $(seq 0 "$nodes"); do port_free $((port + k)) || free=0; done
  [ "$free" -eq 1 ] && break
done
export GSENGINE_SLURM_PORT="$port"

# The influenza example, its KEGG sets sorted by size: cut by set count,
# the last shards would hold the largest sets.
flu="$root/examples/influenza"
awk -F'\t' '{print NF "\t" $0}' "$flu/kegg.gmt" | sort -n -s -k1,1 | cut -f2- >"$work/kegg-by-size.gmt"
prepare_options="--expression $flu/expression.tsv --samples $flu/samples.tsv --gene-sets $work/kegg-by-size.gmt
  --design paired --class-column hours --classes 77,0 --pair-column subject"
# shellcheck disable=SC2086  # the options are words
"$engine" prepare $prepare_options "$work/flu-prepared" >"$work/flu-prepared.log" 2>&1 ||
  { cat "$work/flu-prepared.log"; fail "gsengine prepare of the influenza example"; }

folder_of() {
  case "$1" in
    flu-*) echo "$work/flu-prepared" ;;
    perm-relabelled) echo "$root/tests/cases/rvm-twoclass-approx/input" ;;
    *) echo "$root/tests/cases/$1/input" ;;
  esac
}
studies=(twoclass-direct paired-approx flu-prepare flu-folder perm-relabelled)

# One run of each study, to compare with (the two influenza studies share one).
single_of() {
  case "$1" in
    flu-*) echo "$work/single/flu" ;;
    *) echo "$work/single/$1" ;;
  esac
}
# single NAME FOLDER OPTIONS...: one run of FOLDER's study into single/NAME.
single() {
  local name="$1" from="$2" f
  shift 2
  mkdir -p "$work/single/$name"
  for f in class_perm_params.txt LR_data.txt GeneSet_data.txt; do cp "$from/$f" "$work/single/$name/"; done
  "$engine" "$work/single/$name" --threads 2 "$@" >"$work/single/$name.log" 2>&1 ||
    { cat "$work/single/$name.log"; fail "one run of $name"; }
}
for s in twoclass-direct paired-approx; do single "$s" "$(folder_of "$s")"; done
single flu "$(folder_of flu-folder)"
single perm-relabelled "$(folder_of perm-relabelled)" --null permutation --permutations "$permutations"
single twoclass-seed7 "$(folder_of twoclass-direct)" --seed 7

# write_config NAME [KEY: VALUE]...: the five studies, four shards each at
# most, no least drawing time (these studies draw for well under a second).
write_config() {
  local name="$1"
  shift
  {
    echo "engine: ${ENGINE_FOR_CONFIG:-$engine}"
    echo "results: $work/$name/results"
    echo "shards: 4"
    echo "min_shard_seconds: 0"
    echo "shard_threads: 2"
    echo "keep_parts: true"
    for setting in "$@"; do echo "$setting"; done
    echo "studies:"
    echo "  twoclass-direct: {folder: $(folder_of twoclass-direct)}"
    echo "  paired-approx: {folder: $(folder_of paired-approx)}"
    echo "  flu-prepare:"
    echo "    prepare: \"$(echo $prepare_options)\""
    echo "  flu-folder: {folder: $work/flu-prepared}"
    echo "  perm-relabelled: {folder: $(folder_of perm-relabelled), null_mode: permutation, permutations: $permutations}"
  } >"$work/$name.yaml"
}

# compare WHERE [STUDY...]: every merged file equals one run's (the
# permutation study's GeneSetNull.txt too).
compare() {
  local where="$1" s f
  shift
  local names=("$@")
  [ ${#names[@]} -gt 0 ] || names=("${studies[@]}")
  for s in "${names[@]}"; do
    local files=("${result_files[@]}")
    [ "$s" = perm-relabelled ] && files+=(GeneSetNull.txt)
    for f in "${files[@]}"; do
      cmp "$(single_of "$s")/$f" "$work/$where/results/$s/$f" || fail "$where: $s/$f differs from one run's"
    done
  done
  echo "$where: every merged file of ${names[*]} equals one run's"
}

# Without USER, as in a bare batch shell: the workflow supplies it.
snake() {
  local where="$1"
  shift
  mkdir -p "$work/$where"
  (cd "$work/$where" && env -u USER snakemake -s "$root/workflow/Snakefile" --configfile "$work/$where.yaml" "$@" \
    >"$work/$where/snakemake.log" 2>&1)
}

echo "== the configuration is checked before anything runs"
write_config checks
snake checks --lint || { cat "$work/checks/snakemake.log"; fail "snakemake --lint finds lints"; }
written="$(find "$work/checks/results" -printf '%P %T@\n' 2>/dev/null | sort)"
while IFS='|' read -r change says; do
  sed -e "$change" "$work/checks.yaml" >"$work/bad.yaml"
  (cd "$work/checks" && ! snakemake -s "$root/workflow/Snakefile" --configfile "$work/bad.yaml" -n \
    >"$work/bad.log" 2>&1) || fail "a configuration with '$change' was taken"
  grep -qF "$says" "$work/bad.log" || { cat "$work/bad.log"; fail "the refusal of '$change' does not say $says"; }
  ! grep -q "Traceback" "$work/bad.log" || { cat "$work/bad.log"; fail "the refusal of '$change' is a traceback"; }
  [ "$(find "$work/checks/results" -printf '%P %T@\n' 2>/dev/null | sort)" = "$written" ] ||
    fail "'$change' was refused after something was written"
  echo "refused by name: $(grep -F "$says" "$work/bad.log" | head -1)"
done <<EOF
s/^shards: 4/shard_szie: 4/|'shard_szie' was unexpected
s/^shard_threads: 2/shard_threads: many/|On instance['shard_threads']
s/^  twoclass-direct:/  ..\/escaped:/|'../escaped' does not match
s/^shards: 4/shards: 4.0/|['shards']: 4.0 is not a whole number as written
s/^shards: 4/seed: 42.0/|['seed']: 42.0 is not a whole number as written
s/^  twoclass-direct:/  null:/|a key that YAML reads as null
s/^  twoclass-direct:/  ~:/|a key that YAML reads as null
s/^  twoclass-direct:/  no:/|a key that YAML reads as the boolean false
s/^shards: 4/seed:/|['seed']: no value
s/^shards: 4/null_mode: random/|'random' is not one of ['direct', 'approximate', 'exact', 'permutation']
s/permutations: $permutations}/permutations: 0}/|0 is less than the minimum of 1
s#^results: .*#results: $root/tests/cases/twoclass-direct/input/results#|lies inside the folder of study twoclass-direct
s#^results: .*#results: $root/tests/cases#|holds the folder of study twoclass-direct
EOF

echo "== locally, snakemake --cores 4, with reports"
write_config local "report: true"
snake local --cores 4 || { tail -n 40 "$work/local/snakemake.log"; fail "the local run"; }
compare local
# The folder's names files came along: the report names the KEGG sets.
grep -q KEGG_ "$work/local/results/flu-folder/report.html" ||
  fail "the report of a prepared folder does not name its sets"
python3 - "$root/workflow" "$work/local/results/flu-prepare" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import study_size
sizes = study_size.read_set_sizes(sys.argv[2])
by_work = study_size.shard_ranges(sizes, 4)
per = -(-len(sizes) // 4)
by_count = [(f, min(f + per - 1, len(sizes))) for f in range(1, len(sizes) + 1, per)]
print(f"flu, {len(sizes)} sets sorted by size, 4 shards: work per shard max/mean "
      f"{study_size.work_balance(sizes, by_work):.3f} cut by work {by_work}, "
      f"{study_size.work_balance(sizes, by_count):.2f} cut by set count")
if study_size.work_balance(sizes, by_work) > 1.3:
    sys.exit("FAILED: the shards are not within 1.3x of the mean work")
EOF

echo "== locally again with another shard plan: the first plan's parts are left out"
write_config local "report: true"
sed -i 's/^shards: 4/shards: 3/' "$work/local.yaml"
snake local --cores 4 || { tail -n 40 "$work/local/snakemake.log"; fail "the local run with 3 shards"; }
compare local
grep -q "is not one of the parts given; left out" "$work/local/results/_workflow/flu-prepare/logs/merge.txt" ||
  fail "the merge did not name the parts of the earlier plan"
grep "left out" "$work/local/results/_workflow/flu-prepare/logs/merge.txt" | head -1

echo "== on a local Slurm cluster of $nodes nodes"
if ! "$root/tools/slurm-local.sh" up --nodes "$nodes"; then
  tail -n 20 "$GSENGINE_SLURM_DIR"/log/* 2>/dev/null || true
  skip "the local Slurm cluster could not be brought up on this machine (see above)"
fi
eval "$("$root/tools/slurm-local.sh" env)"
# The first shard asked for fails once, leaving a torn part, as a shard on a
# lost node would.
cat >"$work/flaky-gsengine" <<EOF
#!/bin/sh
if [ "\$2" = "--sets" ] && mkdir "$work/failed-once" 2>/dev/null; then
  echo "failing this shard once on purpose" >&2
  echo "torn" >"\$1/DEGs.part-\$(echo "\$3" | tr : -).txt"
  exit 1
fi
exec "$engine" "\$@"
EOF
chmod +x "$work/flaky-gsengine"
ENGINE_FOR_CONFIG="$work/flaky-gsengine" write_config cluster
snake cluster --profile "$root/workflow/profiles/slurm" ||
  { tail -n 40 "$work/cluster/snakemake.log"; fail "the cluster run"; }
compare cluster
# The failed attempt and its retry, with twice the time, as Slurm saw them.
jobs="$GSENGINE_SLURM_DIR/log/jobcomp.txt"
failed="$(grep 'JobState=FAILED' "$jobs" || true)"
[ "$(grep -c . <<<"$failed")" -eq 1 ] || { cat "$jobs"; fail "not exactly one failed job"; }
name="$(sed -nE 's/.* Name=([^ ]+) .*/\1/p' <<<"$failed")"
attempts="$(grep " Name=$name " "$jobs" | sed -nE 's/.* JobState=([A-Z]+) .* TimeLimit=([0-9]+) .*,mem=([0-9]+)M.*/\1 \2 \3/p')"
read -r first_state first_time first_mem second_state second_time second_mem <<<"$(echo $attempts)"
[ "$first_state" = FAILED ] && [ "$second_state" = COMPLETED ] || fail "$name was not retried to completion: $attempts"
[ "$second_time" -gt "$first_time" ] && [ "$second_mem" -eq $((2 * first_mem)) ] ||
  fail "the retry of $name did not ask for more time and twice the memory: $attempts"
echo "shard job $name failed once (limits $first_time min, $first_mem MB) and was retried" \
  "($second_time min, $second_mem MB); the merged files above are one run's"
completed="$(grep -c 'JobState=COMPLETED' "$jobs" || true)"
used="$(grep 'JobState=COMPLETED' "$jobs" | sed -nE 's/.* NodeList=([^ ]+) .*/\1/p' | sort | uniq -c | tr -s ' \n' ' ')"
[ "$(grep 'JobState=COMPLETED' "$jobs" | sed -nE 's/.* NodeList=([^ ]+) .*/\1/p' | sort -u | wc -l)" -gt 1 ] ||
  fail "every job ran on one node: $used"
echo "the scheduler completed $completed jobs, per node:$used"

echo "== a refused merge leaves the folder as it was"
folder="$work/cluster/results/flu-prepare"
snapshot() { (cd "$folder" && find . -printf '%P %s %T@ %l\n' | sort && find . -type f -exec sha256sum {} + | sort); }
before="$(snapshot)"
mapfile -t parts < <(cd "$folder" && ls DEGs.part-*.txt | sort -t- -k2 -n)
status=0
"$engine" merge "$folder" --parts "${parts[@]:1}" >"$work/refused.log" 2>&1 || status=$?
[ "$status" -eq 2 ] || { cat "$work/refused.log"; fail "a merge without ${parts[0]} was not refused (status $status)"; }
[ "$(snapshot)" = "$before" ] || fail "the refused merge changed the folder"
grep -E "in no part|refused" "$work/refused.log" | tr '\n' ' '
echo
for f in "${result_files[@]}"; do cmp "$(single_of flu-prepare)/$f" "$folder/$f" || fail "$f changed"; done
echo "the folder is as it was: the earlier merge's files, Success.txt $(tr -d ' ' <"$folder/Success.txt")"

echo "== after the Snakemake process dies: cancel its jobs, unlock, run again"
# Shards that take a while, so the workflow is killed while they run.
cat >"$work/slow-gsengine" <<EOF2
#!/bin/sh
[ "\$2" = "--sets" ] && [ -e "$work/slow" ] && sleep 60
exec "$engine" "\$@"
EOF2
chmod +x "$work/slow-gsengine"
touch "$work/slow"
ENGINE_FOR_CONFIG="$work/slow-gsengine" write_config recover
mkdir -p "$work/recover"
(cd "$work/recover" && exec env -u USER snakemake -s "$root/workflow/Snakefile" --configfile "$work/recover.yaml" \
  --profile "$root/workflow/profiles/slurm" >"$work/recover/killed.log" 2>&1) &
snakemake_pid=$!
# This workflow's jobs: started by Snakemake (snakejob_*) in its folder.
workflow_jobs() {
  squeue --me --noheader --format='%i %j %Z %T' | awk -v dir="$work/recover" '$2 ~ /^snakejob_/ && $3 == dir'
}
for _ in $(seq 120); do
  [ "$(workflow_jobs | grep -c ' RUNNING$' || true)" -ge 2 ] && break
  sleep 0.5
done
kill -KILL "$snakemake_pid"
wait "$snakemake_pid" 2>/dev/null || true
left="$(workflow_jobs | wc -l)"
[ "$left" -gt 0 ] || fail "no job of the killed workflow was running"
# The recovery of docs/scale-out.md, as written there.
(cd "$work/recover" && squeue --me --noheader --format='%i %j %Z' |
  awk -v dir="$PWD" '$2 ~ /^snakejob_/ && $3 == dir {print $1}' | xargs -r scancel)
for _ in $(seq 60); do
  [ -z "$(workflow_jobs)" ] && break
  sleep 0.5
done
[ -z "$(workflow_jobs)" ] || fail "the killed workflow's jobs still run: $(workflow_jobs)"
rm "$work/slow"
snake recover --profile "$root/workflow/profiles/slurm" && fail "a second Snakemake ran in a locked folder"
grep -q "cannot be locked" "$work/recover/snakemake.log" || { cat "$work/recover/snakemake.log"; fail "no lock message"; }
snake recover --profile "$root/workflow/profiles/slurm" --unlock || fail "--unlock"
snake recover --profile "$root/workflow/profiles/slurm" || { tail -n 40 "$work/recover/snakemake.log"; fail "the run after the recovery"; }
compare recover
# Each of the 20 shards (5 studies, 4 each) completed once: none ran twice.
shards_done="$(grep "WorkDir=$work/recover " "$jobs" | grep -E 'Name=snakejob_(relabelling_)?shard_' |
  grep -c 'JobState=COMPLETED' || true)"
[ "$shards_done" -eq 20 ] || fail "$shards_done shard jobs completed for 20 shards"
echo "killed with $left jobs queued or running; they were cancelled, and after --unlock" \
  "20 shard jobs completed for 20 shards, giving one run's bytes"

echo "== faults, one row each"
profile="$root/workflow/profiles/slurm"
# The rows whose fault lies in the workflow's own logic, not in the
# scheduler, run on local cores with the profile's retries and keep-going:
# seconds instead of a minute of polling.
on_cores=(--cores 4 --restart-times 2 --keep-going)
# fault_config NAME ENGINE [KEY: VALUE]...: the twoclass-direct and permutation
# studies alone, three shards each.
fault_config() {
  local name="$1" with="$2"
  shift 2
  {
    echo "engine: $with"
    echo "results: $work/$name/results"
    echo "shards: 3"
    echo "min_shard_seconds: 0"
    echo "shard_threads: 1"
    echo "keep_parts: true"
    for setting in "$@"; do echo "$setting"; done
    echo "studies:"
    echo "  twoclass-direct: {folder: $(folder_of twoclass-direct)}"
    echo "  perm-relabelled: {folder: $(folder_of perm-relabelled), null_mode: permutation, permutations: $permutations}"
  } >"$work/$name.yaml"
}
# A wrapper of the engine: FAULT (shell lines) runs first, with $job the
# job's words ("--sets 1:10", "merge"), then the engine.
wrapper() {
  cat >"$work/$1-gsengine" <<EOW
#!/bin/sh
job="\$2 \$3"; [ "\$1" = merge ] && job=merge
$2
exec "$engine" "\$@"
EOW
  chmod +x "$work/$1-gsengine"
  echo "$work/$1-gsengine"
}
# The states and time limits Slurm saw for one job name of one working
# folder, in order.
attempts_of() {
  grep " Name=$1 " "$jobs" | grep " WorkDir=$2 " |
    sed -nE 's/.* JobState=([A-Z]+) .* TimeLimit=([0-9]+) .*/\1:\2/p' | tr '\n' ' '
}
summary_says() { grep -qF "$2" "$work/$1/snakemake.log" || { tail -n 30 "$work/$1/snakemake.log"; fail "$1: the log does not say: $2"; }; }

# On the cluster. cancel: the first shard is cancelled while it runs; its retry gives one
# run's bytes.
with="$(wrapper cancel "[ \"\$job\" = '--sets 1:10' ] && mkdir '$work/cancel-once' 2>/dev/null && { echo \$SLURM_JOB_ID >'$work/cancel-job'; sleep 60; }")"
fault_config cancel "$with"
(snake cancel --profile "$profile") &
runner=$!
for _ in $(seq 120); do [ -s "$work/cancel-job" ] && break; sleep 0.5; done
[ -s "$work/cancel-job" ] || fail "cancel: the shard to cancel never started"
sleep 1
scancel "$(cat "$work/cancel-job")"
wait "$runner" || { tail -n 30 "$work/cancel/snakemake.log"; fail "cancel: the run did not finish after the cancelled shard's retry"; }
compare cancel twoclass-direct perm-relabelled
echo "cancel: job $(cat "$work/cancel-job") was cancelled, and its retry gave one run's bytes"

# fail N times: a shard of the permutation study fails twice and passes on its
# third attempt, with more time each; a shard of twoclass-direct fails on
# every attempt: that study stops, the other finishes (keep-going), and the
# run ends naming the failed job and its log.
with="$(wrapper failing "
case \"\$job\" in
  '--relabellings 2:20') n=\$(cat '$work/failing-count' 2>/dev/null || echo 0); echo \$((n + 1)) >'$work/failing-count'
    [ \"\$n\" -ge 2 ] || { echo 'failing twice on purpose' >&2; exit 1; } ;;
  '--sets 11:19') echo 'failing always on purpose' >&2; exit 1 ;;
esac")"
fault_config failing "$with"
snake failing --profile "$profile" && fail "failing: a run with a shard failing on every attempt succeeded"
compare failing perm-relabelled
[ ! -e "$work/failing/results/_workflow/twoclass-direct/merge.done" ] && [ ! -e "$work/failing/results/twoclass-direct/DEGs.txt" ] ||
  fail "failing: the study whose shard always failed has results"
summary_says failing "failed jobs (1), each with its log:"
summary_says failing "shard, failed 3 times: $work/failing/results/_workflow/twoclass-direct/logs/shard-11-19.txt"
name="$(grep "WorkDir=$work/failing " "$jobs" | grep 'Name=snakejob_relabelling_shard_' | grep -m1 'JobState=FAILED' |
  sed -nE 's/.* Name=([^ ]+) .*/\1/p')"
read -r -a tries <<<"$(attempts_of "$name" "$work/failing")"
[ "${#tries[@]}" -eq 3 ] && [ "${tries[2]%%:*}" = COMPLETED ] && [ "${tries[0]#*:}" -lt "${tries[1]#*:}" ] &&
  [ "${tries[1]#*:}" -lt "${tries[2]#*:}" ] || fail "failing: the shard that failed twice: ${tries[*]}"
echo "fail N times: attempts ${tries[*]} of the shard failing twice; the shard failing always stopped its study only"

# On local cores. refused merge: the merge runs again (--forcerun) while a part of another
# seed sits among the plan's parts: the engine refuses (exit 2), the retries
# do not run it again, and the earlier results stay as they were.
fault_config refused "$engine"
snake refused "${on_cores[@]}" || { tail -n 30 "$work/refused/snakemake.log"; fail "refused: the first run"; }
folder="$work/refused/results/twoclass-direct"
"$engine" "$folder" --sets 1:10 --seed 7 >/dev/null 2>&1 || fail "refused: a part of seed 7"
cp "$folder/DEGs.part-1-10.txt" "$work/seed7-part.txt"
with="$(wrapper refuse "[ \"\$job\" = merge ] && case \"\$2\" in */twoclass-direct) cp '$work/seed7-part.txt' \"\$2/DEGs.part-1-10.txt\" ;; esac")"
fault_config refused "$with"
snake refused "${on_cores[@]}" --forcerun merge && fail "refused: the merge with a part of seed 7 was taken"
compare refused twoclass-direct perm-relabelled
grep -q "not run again: the engine refused this job's input" "$work/refused/results/_workflow/twoclass-direct/logs/merge.txt" ||
  fail "refused: the refused merge was run again"
summary_says refused "merge, failed 3 times"
grep -q "remove it with: rm '$folder/DEGs.part-1-10.txt'" "$work/refused/results/_workflow/twoclass-direct/refused/merge.txt" ||
  fail "refused: the refusal does not say how to remove the stray part"
echo "refused merge: refused once, not run again; the earlier results are one run's"

# stale part of another seed: the part of seed 7 stays in the folder, newer
# than the rest; the next run names it, runs the shards again and merges
# one run's bytes.
fault_config refused "$engine"
snake refused "${on_cores[@]}" || { tail -n 30 "$work/refused/snakemake.log"; fail "stale part: the run"; }
summary_says refused "study twoclass-direct: DEGs.part-1-10.txt was made with seed 7, not 123456789: its shards run again"
compare refused twoclass-direct perm-relabelled
echo "stale part: named, its shards ran again, one run's bytes"

# another working folder with another seed: a fresh .snakemake sees the
# results of seed 123456789, removes them and makes those of seed 7.
mkdir -p "$work/elsewhere"
sed -e 's/^shards: 3/shards: 3\nseed: 7/' "$work/refused.yaml" >"$work/elsewhere.yaml"
sed -i "s#^results: .*#results: $work/refused/results#" "$work/elsewhere.yaml"
snake elsewhere "${on_cores[@]}" || { tail -n 30 "$work/elsewhere/snakemake.log"; fail "elsewhere: the run with seed 7"; }
summary_says elsewhere "made with seed 123456789, not 7"
summary_says elsewhere "removed DEGs.txt"
for f in "${result_files[@]}"; do cmp "$work/single/twoclass-seed7/$f" "$work/refused/results/twoclass-direct/$f" ||
  fail "elsewhere: $f is not the one run's of seed 7"; done
snake elsewhere "${on_cores[@]}" && summary_says elsewhere "Nothing to be done"
echo "another working folder with seed 7: the results of the other seed were removed and made again"

# full disk under the merge: the study's folder is a small file system that
# the merge finds full; the merge fails (exit 1, retried), nothing is kept
# as if finished; with room again the run ends in one run's bytes.
fault_config full "$(wrapper full "[ \"\$job\" = merge ] && [ -e '$work/disk-full' ] && case \"\$2\" in */twoclass-direct) head -c 4M /dev/zero >\"\$2/.filler\" 2>/dev/null ;; esac")"
mkdir -p "$work/full/results/twoclass-direct"
if ! mount -t tmpfs -o size=2m tmpfs "$work/full/results/twoclass-direct"; then
  echo "full disk under the merge: not tried, a small file system cannot be mounted here"
else
  touch "$work/disk-full"
  snake full "${on_cores[@]}" && fail "full: a merge on a full disk succeeded"
  compare full perm-relabelled
  [ "$(tr -d ' ' <"$work/full/results/twoclass-direct/Success.txt" 2>/dev/null)" != 1 ] &&
    [ ! -e "$work/full/results/_workflow/twoclass-direct/merge.done" ] || fail "full: the study counts as finished"
  summary_says full "merge, failed 3 times: $work/full/results/_workflow/twoclass-direct/logs/merge.txt"
  rm -f "$work/disk-full" "$work/full/results/twoclass-direct/.filler"
  snake full "${on_cores[@]}" || { tail -n 30 "$work/full/snakemake.log"; fail "full: the run with room again"; }
  compare full twoclass-direct perm-relabelled
  umount "$work/full/results/twoclass-direct"
  echo "full disk under the merge: a clear stop, then one run's bytes"
fi
