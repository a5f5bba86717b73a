"""What made a study's results, and whether the results in its folder are
the configuration's. The workflow keeps, per study, the record the
configuration asks for (RESULTS/_workflow/STUDY/record.json: seed, null,
permutations, the inputs' checksums, the engine's version), and the merge
job copies it beside the results it made (merged.json). Before a study
counts as done, the results and the parts in its folder are read and held
against the record, whichever working folder Snakemake runs from: the
seed in RunSeed.txt, the permutation null's GeneSetNull.txt, each part's
header. What the folder itself says comes from these files until the
engine's own run record is there to read instead."""

import hashlib
import json
import os
import re

# The result files of a run or a merge, and the report made from them.
RESULT_FILES = ("DEGs.txt", "Pvalues.txt", "Regpar.txt", "GeneResults.txt", "RunSeed.txt", "GeneSetNull.txt",
                "Success.txt", "report.html")
INPUT_NAMES = ("class_perm_params.txt", "LR_data.txt", "GeneSet_data.txt")
FIXED_SEED = 123456789
_PART = re.compile(r"^DEGs\.part-(relabellings-)?\d+-\d+\.txt$")


def _checksum(path, cache):
    """SHA-256 of a file, reused from cache while its size and time are the same."""
    real = os.path.realpath(path)
    info = os.stat(real)
    stamp = f"{info.st_size}:{info.st_mtime_ns}"
    known = cache.get(real)
    if known and known.get("stamp") == stamp:
        return known["sha256"]
    digest = hashlib.sha256()
    with open(real, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    cache[real] = {"stamp": stamp, "sha256": digest.hexdigest()}
    return cache[real]["sha256"]


def read_json(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def checksums(paths, cache):
    """{name: sha256} of the files that exist."""
    return {name: _checksum(path, cache) for name, path in paths.items() if os.path.isfile(path)}


def write_if_changed(path, record, long_ago=False):
    """Writes record as JSON when the file holds another; True when it did.
    long_ago dates a file written so to long ago, so that it makes nothing
    that depends on it out of date."""
    if read_json(path) == record:
        return False
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "w") as f:
        json.dump(record, f, indent=1, sort_keys=True)
        f.write("\n")
    if long_ago:
        os.utime(temporary, (1, 1))
    os.replace(temporary, path)
    return True


def touch(path):
    os.utime(path)


def _run_seed(folder):
    try:
        with open(os.path.join(folder, "RunSeed.txt")) as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("\t")
                if key == "seed":
                    return int(value)
    except (OSError, ValueError):
        pass
    return None


def _part_header(path):
    """seed, null and B of a part, from its first lines."""
    header = {}
    try:
        with open(path, encoding="latin-1") as f:
            for _, line in zip(range(16), f):
                words = line.split()
                if words[:1] == ["settings"] and len(words) == 6:
                    header["seed"] = int(words[4])
                elif words[:1] == ["null"] and len(words) == 2:
                    header["null"] = words[1]
                elif words[:1] == ["permutation"] and len(words) >= 2:
                    header["permutations"] = int(words[1])
                elif words[:1] == ["input"] and len(words) == 3:
                    header.setdefault("inputs", {})[words[1]] = words[2]
    except (OSError, ValueError):
        pass
    return header


def _differences(made, wanted):
    """What differs between two records, in words."""
    said = []
    for key in ("seed", "null", "permutations", "engine"):
        if made.get(key) != wanted.get(key):
            said.append(f"{key} {made.get(key)}, not {wanted.get(key)}")
    if made.get("inputs") != wanted.get("inputs"):
        said.append("other inputs (checksums)")
    if made.get("prepare") != wanted.get("prepare"):
        said.append("other prepare options")
    return said


def stale_results(folder, merged_path, wanted):
    """Why the results in folder are not the record's; empty when they are
    (or when there are none)."""
    if not os.path.exists(os.path.join(folder, "DEGs.txt")) and not os.path.exists(merged_path):
        return []
    made = read_json(merged_path)
    if made is None:
        return ["the results there were not made by a merge of this workflow (no merged.json beside them)"]
    reasons = [f"made with {r}" for r in _differences(made, wanted)]
    seed = _run_seed(folder)
    if seed is not None and seed != wanted.get("seed"):
        reasons.append(f"RunSeed.txt says seed {seed}, not {wanted.get('seed')}")
    has_null = os.path.exists(os.path.join(folder, "GeneSetNull.txt"))
    if has_null != (wanted.get("null") == "permutation"):
        reasons.append("GeneSetNull.txt " + ("is there" if has_null else "is missing") +
                       f" for the {wanted.get('null')} null")
    if not os.path.exists(os.path.join(folder, "DEGs.txt")):
        reasons.append("DEGs.txt is missing")
    return reasons


def stale_parts(folder, wanted, names_of_plan=None):
    """Parts in folder made with another seed, null, B or inputs: [(name, why)];
    only those of the current plan when its names are given."""
    found = []
    try:
        names = sorted(n for n in os.listdir(folder)
                       if _PART.match(n) and (names_of_plan is None or n in names_of_plan))
    except OSError:
        return found
    for name in names:
        header = _part_header(os.path.join(folder, name))
        why = []
        if header.get("seed") != wanted.get("seed"):
            why.append(f"seed {header.get('seed')}, not {wanted.get('seed')}")
        if wanted.get("null") != "settings" and header.get("null") != wanted.get("null"):
            why.append(f"null {header.get('null')}, not {wanted.get('null')}")
        elif wanted.get("null") == "permutation" and header.get("permutations") != wanted.get("permutations"):
            why.append(f"{header.get('permutations')} permutations, not {wanted.get('permutations')}")
        staged = wanted.get("inputs") if wanted.get("prepare") is None else None
        if staged and header.get("inputs") and any(header["inputs"].get(k) != v for k, v in staged.items()):
            why.append("other inputs (checksums)")
        if why:
            found.append((name, ", ".join(why)))
    return found


def remove_results(folder, merged_path):
    """Takes away results another configuration made; returns the names removed."""
    removed = []
    for name in RESULT_FILES:
        path = os.path.join(folder, name)
        if os.path.lexists(path):
            os.remove(path)
            removed.append(name)
    for path in (merged_path, os.path.join(os.path.dirname(merged_path), "merge.done")):
        if os.path.exists(path):
            os.remove(path)
            removed.append(os.path.basename(path))
    return removed
