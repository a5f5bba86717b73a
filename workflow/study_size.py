"""What the workflow needs to know of a study before it runs it: the number
of gene sets (to cut the shards), and the sizes that set each job's memory
and time. Reads only the head of LR_data.txt and the set sizes of
GeneSet_data.txt, by the engine's own free-form rules: every read starts on
a new line, takes its values across as many lines as it needs, and values are
separated by blanks, tabs or commas."""

import math
import os
import re

_SEPARATORS = re.compile(r"[ \t,\r\n]+")

# The engine's fixed costs: random subsets per null distribution, the
# calibration's largest set count, and the peak memory bound of a run
# (2.2 x the log-ratio matrix as doubles, plus 64 MB).
NULL_DRAWS = 100000
CALIBRATION_SIZES = 37
MATRIX_COPIES = 2.2
BASE_MEMORY_MB = 64

# Measured on the development machine (README, Benchmarks): about 1.2e8
# random indices per second and thread in direct mode, reading at about
# 200 MB/s. Times are multiplied by SAFETY so a slower node still finishes.
INDICES_PER_THREAD_SECOND = 1.2e8
READ_BYTES_PER_SECOND = 200e6
SAFETY = 4


class StudyError(Exception):
    pass


class _FreeFormFile:
    """A file read read by read: take(n) returns the next n values, starting
    on a fresh line and discarding the rest of the last line it used."""

    def __init__(self, path):
        self.path = path
        self.file = open(path, "r", encoding="latin-1")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.file.close()

    def _values_until(self, values, enough, what):
        while not enough(values):
            line = self.file.readline()
            if not line:
                raise StudyError(f"{self.path}: ends inside {what}")
            values.extend(v for v in _SEPARATORS.split(line) if v)
        return values

    def take(self, count, what):
        return self._values_until([], lambda v: len(v) >= count, what)[:count]

    def take_counted(self, what):
        """One read whose first value counts the values after it; returns the count."""
        values = self._values_until([], lambda v: len(v) >= 1, what)
        try:
            count = int(values[0])
        except ValueError:
            raise StudyError(f"{self.path}: {what} must start with a count, found {values[0]}")
        if count < 0:
            raise StudyError(f"{self.path}: {what} has the count {count}")
        self._values_until(values, lambda v: len(v) >= count + 1, what)
        return count


def _integers(path, values, what):
    try:
        return [int(v) for v in values]
    except ValueError:
        raise StudyError(f"{path}: {what} must be integers, found {' '.join(values)}")


def read_settings(folder):
    path = os.path.join(folder, "class_perm_params.txt")
    with _FreeFormFile(path) as f:
        values = f.take(5, "the five settings")
        try:
            return {
                "alpha": float(values[0]),
                "randomizedVarianceModel": int(values[1]),
                "survivalAnalysis": int(values[2]),
                "internalRandomSeed": int(values[3]),
                "linearApproximation": int(values[4]),
            }
        except ValueError:
            raise StudyError(f"{path}: settings must be numbers, found {' '.join(values)}")


def read_design(folder):
    """Genes and values per gene row of LR_data.txt."""
    path = os.path.join(folder, "LR_data.txt")
    with _FreeFormFile(path) as f:
        ngroup, nspot, paired, _ = _integers(path, f.take(4, "the design counts"), "the design counts")
        if ngroup < 1 or nspot < 1:
            raise StudyError(f"{path}: line 1: ngroup {ngroup} and nspot {nspot} must be at least 1")
        sizes = _integers(path, f.take(ngroup, "the class sizes"), "class sizes")
        arrays = 2 * sizes[0] if paired else sum(sizes)
        return {"genes": nspot, "values_per_gene": arrays, "bytes": os.path.getsize(path)}


def read_set_sizes(folder):
    path = os.path.join(folder, "GeneSet_data.txt")
    sizes = []
    with _FreeFormFile(path) as f:
        count, _ = _integers(path, f.take(2, "N and M"), "N and M")
        for s in range(count):
            sizes.append(f.take_counted(f"set {s + 1}"))
    return sizes


def shard_ranges(set_count, shard_size):
    """1-based inclusive ranges of at most shard_size sets, covering 1..set_count."""
    if shard_size < 1:
        raise StudyError(f"shard_size must be at least 1, not {shard_size}")
    return [(first, min(first + shard_size - 1, set_count))
            for first in range(1, set_count + 1, shard_size)]


def shard_memory_mb(folder):
    design = read_design(folder)
    matrix_mb = design["genes"] * design["values_per_gene"] * 8 / 2**20
    return int(math.ceil(BASE_MEMORY_MB + MATRIX_COPIES * matrix_mb) * 1.25) + 64


def shard_runtime_minutes(folder, first, last, threads, safety=SAFETY):
    """Wall time for one shard: reading and the per-gene tests, then the
    sampling of its sets (direct mode) or the calibration (approximate)."""
    design = read_design(folder)
    sizes = read_set_sizes(folder)[first - 1:last]
    if read_settings(folder)["linearApproximation"] == 1:
        indices = NULL_DRAWS * CALIBRATION_SIZES * max(sizes, default=0)
    else:
        indices = NULL_DRAWS * sum(sizes)
    seconds = design["bytes"] / READ_BYTES_PER_SECOND + indices / (INDICES_PER_THREAD_SECOND * threads)
    return int(math.ceil(safety * seconds / 60)) + 5


def merge_memory_mb(folder):
    design = read_design(folder)
    sets = len(read_set_sizes(folder))
    return BASE_MEMORY_MB + int(math.ceil((design["genes"] * 48 + sets * 160) / 2**20)) * 2
