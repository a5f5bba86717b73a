# What the rules of workflow/Snakefile need to know of the configuration and
# of each study: where its files go, its shard plan, its jobs' requests.

import getpass
import os
import re
import shlex
import sys

sys.path.insert(0, workflow.basedir)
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
                             min_shard_seconds=study.get("min_shard_seconds", config["min_shard_seconds"]))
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


def prepare_options(wildcards):
    options = STUDIES[wildcards.study]["prepare"]
    return options if isinstance(options, str) else " ".join(shlex.quote(o) for o in options)


def staged(name):
    """The study's folder, once its stage job (a checkpoint) is done, so its
    set sizes are known here even for studies that prepare makes."""
    checkpoints.stage.get(study=name)
    return study_folder(name)


def shard_plan(name):
    study = STUDIES[name]
    return study_size.shard_plan(staged(name), SHARD_THREADS, study["shards"], study["min_shard_seconds"])


def part_files(wildcards):
    folder = staged(wildcards.study)
    return [os.path.join(folder, f"DEGs.part-{first}-{last}.txt") for first, last in shard_plan(wildcards.study)]


def final_files():
    files = []
    for name in STUDIES:
        files.append(os.path.join(study_folder(name), "DEGs.txt"))
        if config["report"]:
            files.append(os.path.join(study_folder(name), "report.html"))
    return files


def shard_memory(wildcards, input, attempt):
    return study_size.shard_memory_mb(os.path.dirname(input.data), attempt)


def shard_runtime(wildcards, input, threads, attempt):
    return study_size.shard_runtime_minutes(os.path.dirname(input.data), int(wildcards.first),
                                            int(wildcards.last), threads, attempt, config["runtime_safety"])


def merge_memory(wildcards, attempt):
    # Asked once before the stage has run (the folder is then empty) and
    # again when the parts are known.
    folder = study_folder(wildcards.study)
    if not os.path.exists(os.path.join(folder, "LR_data.txt")):
        return 1000 * attempt
    return study_size.merge_memory_mb(folder, attempt)
