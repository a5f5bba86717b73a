# What the rules of workflow/Snakefile need to know of the configuration and
# of each study: where its files go, its shard plan, its jobs' requests.

import getpass
import os
import re
import shlex
import subprocess
import sys

from snakemake.common import Mode

sys.path.insert(0, workflow.basedir)
import results_record
import study_size

# Snakemake's Slurm support reads USER, which a batch shell may lack.
os.environ.setdefault("USER", getpass.getuser())

ENGINE = config["engine"]
RESULTS = config["results"]
# The workflow's own files (the logs, the benchmarks, the folders prepare
# writes) live beside the studies' folders, never in them: a study's folder
# holds the engine's files only, so prepare and the engine find nothing
# foreign in it. No study can be named _workflow (the schema's pattern).
OWN = os.path.join(RESULTS, "_workflow")
SHARD_THREADS = config["shard_threads"]
INPUT_FILES = {"settings": "class_perm_params.txt", "data": "LR_data.txt", "sets": "GeneSet_data.txt"}
# Written by gsengine prepare beside the inputs; the report names genes,
# sets and classes with them.
NAMES_FILES = ["genes.tsv", "sets.tsv", "samples.tsv", "prepare.json"]


def checked_studies():
    checked = {}
    for name, study in config["studies"].items():
        kinds = [k for k in ("folder", "prepare") if k in study]
        if len(kinds) != 1:
            raise WorkflowError(f"study {name}: give exactly one of folder (a prepared folder) "
                                f"or prepare (the options of gsengine prepare)")
        if "folder" in study:
            folder = os.path.abspath(study["folder"])
            missing = [f for f in INPUT_FILES.values() if not os.path.isfile(os.path.join(folder, f))]
            if missing:
                raise WorkflowError(f"study {name}: {folder} lacks {', '.join(missing)}")
        checked[name] = dict(study,
                             shards=study.get("shards", config["shards"]),
                             min_shard_seconds=study.get("min_shard_seconds", config["min_shard_seconds"]),
                             null_mode=study.get("null_mode", config.get("null_mode")),
                             permutations=study.get("permutations", config["permutations"]))
    return checked


STUDIES = checked_studies()
FOLDER_STUDIES = [n for n, s in STUDIES.items() if "folder" in s]
PREPARE_STUDIES = [n for n, s in STUDIES.items() if "prepare" in s]


def name_pattern(names):
    # A pattern that matches none of the names when there are none.
    return "|".join(re.escape(n) for n in names) if names else "(?!)"


def study_folder(name):
    return os.path.join(RESULTS, name)


def prepared_folder(name):
    return os.path.join(OWN, name, "prepared")


def source_files(wildcards):
    """The three inputs the study's folder links to: the user's prepared
    folder, or the one gsengine prepare writes."""
    study = STUDIES[wildcards.study]
    folder = os.path.abspath(study["folder"]) if "folder" in study else prepared_folder(wildcards.study)
    return {key: os.path.join(folder, name) for key, name in INPUT_FILES.items()}


def prepare_options_of(name):
    options = STUDIES[name]["prepare"]
    return options if isinstance(options, str) else " ".join(shlex.quote(o) for o in options)


def prepare_options(wildcards):
    return prepare_options_of(wildcards.study)


def staged(name):
    """The study's folder, once its stage job (a checkpoint) is done, so its
    set sizes are known here even for studies that prepare makes."""
    checkpoints.stage.get(study=name)
    return study_folder(name)


def shard_plan(name):
    """[(cut, first, last), ...]: ranges of sets, or of the permutation
    null's relabelled studies."""
    study = STUDIES[name]
    return study_size.shard_plan(staged(name), SHARD_THREADS, study["shards"], study["min_shard_seconds"],
                                 study["null_mode"], study["permutations"])


def configured_seed(name):
    return STUDIES[name].get("seed", config.get("seed"))


def engine_options(name):
    """`--seed N`, `--null MODE` and `--permutations B` for a study's shards,
    as the configuration gives them (the study's own keys, else the
    top-level ones); every shard of a study must draw from the one stream,
    so no seed means the settings file's fixed one."""
    study = STUDIES[name]
    options = []
    if configured_seed(name) is not None:
        options.append(f"--seed {configured_seed(name)}")
    if study["null_mode"]:
        options.append(f"--null {study['null_mode']}")
    if study["null_mode"] == "permutation":
        options.append(f"--permutations {study['permutations']}")
    return " ".join(options)


def part_files(wildcards):
    folder = staged(wildcards.study)
    return [os.path.join(folder, study_size.part_name(*shard)) for shard in shard_plan(wildcards.study)]


def merged_record(name):
    """The record of what made the study's results, written by the merge
    job once the engine's merge succeeded. Neither it nor DEGs.txt and the
    other result files are declared outputs, so Snakemake never deletes
    them before a merge that the engine then refuses: the earlier results
    stay as they were, with their record."""
    return os.path.join(OWN, name, "merged.json")


def final_files():
    files = []
    for name in STUDIES:
        files.append(os.path.join(OWN, name, "merge.done"))
        if config["report"]:
            files.append(os.path.join(study_folder(name), "report.html"))
    return files


def shard_memory(wildcards, input, attempt):
    return study_size.shard_memory_mb(os.path.dirname(input.data), attempt)


def shard_runtime(wildcards, input, threads, attempt):
    return study_size.shard_runtime_minutes(os.path.dirname(input.data), int(wildcards.first),
                                            int(wildcards.last), threads, attempt, config["runtime_safety"],
                                            "sets", STUDIES[wildcards.study]["null_mode"])


def relabelling_shard_runtime(wildcards, input, threads, attempt):
    return study_size.shard_runtime_minutes(os.path.dirname(input.data), int(wildcards.first),
                                            int(wildcards.last), threads, attempt, config["runtime_safety"],
                                            "relabellings", STUDIES[wildcards.study]["null_mode"])


def refused_marker(wildcards, kind):
    """Where a job's refusal (exit 2) is kept, so its retries stop at once."""
    job = kind if not hasattr(wildcards, "first") else f"{kind}-{wildcards.first}-{wildcards.last}"
    return os.path.join(OWN, wildcards.study, "refused", f"{job}.txt")


def engine_job(kind):
    """The front of a job's command: workflow/scripts/engine-job.sh with the
    job's refusal marker (the attempt and the log follow)."""
    script = shlex.quote(os.path.join(workflow.basedir, "scripts", "engine-job.sh"))
    return lambda wildcards: f"{script} {shlex.quote(refused_marker(wildcards, kind))}"


def attempt_number(wildcards, attempt):
    """A resource that is only the attempt, for the job's command."""
    return attempt


def merge_memory(wildcards, attempt):
    # Asked once before the stage has run (the folder is then empty or half
    # linked) and again when the parts are known.
    folder = study_folder(wildcards.study)
    try:
        return study_size.merge_memory_mb(folder, attempt)
    except (OSError, study_size.StudyError):
        return 1000 * attempt


# What the configuration asks of each study's results, and whether what its
# folder holds is that (workflow/results_record.py). Made once, in the
# Snakemake process that plans the jobs (not again in every job).
def engine_version():
    try:
        answer = subprocess.run([ENGINE, "--version"], capture_output=True, text=True, timeout=60)
        if answer.returncode == 0 and answer.stdout.strip():
            return answer.stdout.strip()
    except (OSError, subprocess.SubprocessError):
        pass
    # Not runnable here (a container's engine): its name stands for it.
    return ENGINE


def record_path(name):
    return os.path.join(OWN, name, "record.json")


def prepare_record_path(name):
    return os.path.join(OWN, name, "prepare-record.json")


def settings_seed(folder):
    """The seed a run of the folder uses without --seed: the fixed one for
    a non-zero seed setting; None for the clock's (which shards refuse)."""
    try:
        return results_record.FIXED_SEED if study_size.read_settings(folder)["internalRandomSeed"] != 0 else None
    except (OSError, study_size.StudyError):
        return None


def wanted_record(name, version, cache):
    study = STUDIES[name]
    source = os.path.abspath(study["folder"]) if "folder" in study else prepared_folder(name)
    null = study["null_mode"]
    # A prepared folder's settings decide what the configuration leaves
    # open; prepare writes the fixed seed and leaves the null to the engine.
    if not null and "folder" in study:
        null = study_size.null_of(source)
    record = {"seed": configured_seed(name), "null": null or "settings",
              "permutations": study["permutations"] if null == "permutation" else None, "engine": version}
    if record["seed"] is None:
        record["seed"] = settings_seed(source) if "folder" in study else results_record.FIXED_SEED
    if "folder" in study:
        record["inputs"] = results_record.checksums(
            {f: os.path.join(source, f) for f in INPUT_FILES.values()}, cache)
        record["prepare"] = None
    else:
        # The prepared files come later: the user's own files and the
        # options stand for them.
        options = prepare_options_of(name)
        files = [p for p in shlex.split(options) if os.path.isfile(p)]
        record["inputs"] = results_record.checksums({p: p for p in files}, cache)
        record["prepare"] = options
    return record


def current_part_names(name):
    """The part files of the study's current plan, when its folder is
    staged (parts of another plan are left out by the merge, not made
    again); empty before the stage."""
    study = STUDIES[name]
    try:
        plan = study_size.shard_plan(study_folder(name), SHARD_THREADS, study["shards"], study["min_shard_seconds"],
                                     study["null_mode"], study["permutations"])
    except (OSError, study_size.StudyError):
        return set()
    return {study_size.part_name(*shard) for shard in plan}


def check_results_records():
    """Writes each study's record.json when it changed or when the folder's
    results or parts are not the record's (so Snakemake, which compares
    times, makes them again); returns the studies whose results another
    configuration made, with the reasons."""
    stale = {}
    if workflow.mode != Mode.default:
        return stale
    version = engine_version()
    cache_path = os.path.join(OWN, "checksums.json")
    cache = results_record.read_json(cache_path) or {}
    for name in STUDIES:
        wanted = wanted_record(name, version, cache)
        path = record_path(name)
        reasons = results_record.stale_results(study_folder(name), merged_record(name), wanted)
        parts = results_record.stale_parts(study_folder(name), wanted, current_part_names(name))
        for part, why in parts:
            print(f"study {name}: {part} was made with {why}: its shards run again", file=sys.stderr)
        if reasons:
            stale[name] = reasons
            print(f"study {name}: the results in {study_folder(name)} are not this configuration's "
                  f"({'; '.join(reasons)}): they are removed when the run starts and made again", file=sys.stderr)
        if results_record.read_json(merged_record(name)) == wanted and not reasons and not parts:
            # The results are this record's: a record left by a dry run of
            # another configuration is put back without making them again.
            results_record.write_if_changed(path, wanted, long_ago=True)
        elif not results_record.write_if_changed(path, wanted) and (reasons or parts):
            results_record.touch(path)
        if "prepare" in STUDIES[name]:
            # What prepare makes its folder from: a change of the options or
            # of the files they name makes it again.
            results_record.write_if_changed(prepare_record_path(name), {
                key: wanted[key] for key in ("prepare", "inputs", "engine")})
    results_record.write_if_changed(cache_path, cache)
    return stale


def remove_stale_results(stale):
    for name, reasons in stale.items():
        removed = results_record.remove_results(study_folder(name), merged_record(name))
        if removed:
            print(f"study {name}: removed {', '.join(removed)} of another configuration", file=sys.stderr)


def print_failed_jobs(snakemake_log):
    """At the end of a run with failures: each job that failed on its last
    attempt, once, with how often it failed, its log (and the scheduler's)
    and the log's last line. Jobs that passed on a retry are left out."""
    failed, finished, job = {}, set(), None
    try:
        with open(snakemake_log) as f:
            for line in f:
                if re.match(r"Error in rule\s(\w+):", line):
                    job = {"step": line.split()[3].rstrip(":"), "logs": []}
                elif job is not None and re.match(r"\s+jobid: (\d+)", line):
                    job["id"] = line.split()[1]
                elif job is not None and re.match(r"\s+log: ", line):
                    given = line.split("log:", 1)[1].split(" (check log")[0]
                    job["logs"] = [p.strip() for p in given.split(",") if p.strip()]
                    if "id" in job:
                        known = failed.setdefault(job["id"], dict(job, times=0))
                        known["times"] += 1
                        known["logs"] = job["logs"]
                    job = None
                found = re.match(r"Finished job (\d+)\.", line)
                if found:
                    finished.add(found.group(1))
    except (OSError, TypeError):
        return
    still = [j for i, j in sorted(failed.items(), key=lambda kv: int(kv[0])) if i not in finished]
    if not still:
        return
    print(f"\nfailed jobs ({len(still)}), each with its log:", file=sys.stderr)
    for j in still:
        path = j["logs"][0] if j["logs"] else ""
        try:
            with open(path, errors="replace") as f:
                lines = [l.strip() for l in f if l.strip()]
            last = lines[-1] if lines else "(the log is empty)"
        except OSError:
            last = "(no log was written)"
        attempts = "once" if j["times"] == 1 else f"{j['times']} times"
        more = f" (scheduler's log: {', '.join(j['logs'][1:])})" if len(j["logs"]) > 1 else ""
        print(f"  {j['step']}, failed {attempts}: {path}{more}\n    {last}", file=sys.stderr)
