"""What the workflow needs to know of a study before it runs it: the number
of gene sets (to cut the shards), and the sizes that set each job's memory
and time. Reads only the head of LR_data.txt and the set sizes of
GeneSet_data.txt, by the engine's own free-form rules: every read starts on
a new line, takes its values across as many lines as it needs, and values are
separated by blanks, tabs or commas."""

import bisect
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

# Rates measured on the development machine with other work on it (one
# shard of 1000 sets, 1.1e10 random indices, direct mode: 52.7 s of one
# thread's time, 54.3 s over four threads): about 2e8 random indices per
# thread-second. On the quiet machine a whole run reached 5e8, so requests
# made from 2e8 hold with room on a busy or slower node. Reading runs at about
# 200 MB/s. A job's own start (Snakemake inside the job, Slurm, the engine's
# checksums) is counted as JOB_START_SECONDS.
INDICES_PER_THREAD_SECOND = 2e8
READ_BYTES_PER_SECOND = 200e6
JOB_START_SECONDS = 30
# Requests are this many times the predicted time, and grow with each attempt.
SAFETY = 2
# The permutation null: every relabelled study tests every gene again (the
# values of the matrix, genes x values per gene) and scores every set again
# (their members). Measured on the development machine with other work on it
# (1000 relabellings of 20000 genes x 40 arrays and 2000 sets of 214000
# members on one thread: 20.6 s), taken at a third of that pace as the
# random-set rate is; refitting the variance model in each costs ten times.
PERMUTED_VALUES_PER_THREAD_SECOND = 1.5e7
PERMUTED_MEMBERS_PER_THREAD_SECOND = 4e7
VARIANCE_REFIT_FACTOR = 10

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


def is_approximate(folder):
    return read_settings(folder)["linearApproximation"] == 1


def null_of(folder, null_mode=None):
    """The null a run of the folder uses: the configured one, else the
    settings' (approximate or direct)."""
    if null_mode:
        return null_mode
    return "approximate" if is_approximate(folder) else "direct"


def relabelling_seconds(folder, threads):
    """Time one relabelled study of the permutation null takes on threads."""
    design = read_design(folder)
    settings = read_settings(folder)
    members = sum(read_set_sizes(folder))
    seconds = (design["genes"] * design["values_per_gene"] / PERMUTED_VALUES_PER_THREAD_SECOND
               + members / PERMUTED_MEMBERS_PER_THREAD_SECOND)
    if settings["randomizedVarianceModel"] == 1 and settings["survivalAnalysis"] != 1:
        seconds *= VARIANCE_REFIT_FACTOR
    return seconds / threads


def sampling_seconds(sizes, approximate, threads):
    """Time a shard of these sets spends drawing random sets at the measured
    rate. Approximate mode scores from calibrated tables that every shard
    makes anew, so splitting its sets saves no drawing: counted as 0."""
    if approximate:
        return 0.0
    return NULL_DRAWS * sum(sizes) / (INDICES_PER_THREAD_SECOND * threads)


def shard_count(sizes, approximate, threads, most_shards, min_shard_seconds):
    """As many shards as most_shards allows while each still draws for at
    least min_shard_seconds, so a job's start stays a small part of it;
    at least one, at most one per set."""
    if not sizes:
        return 1
    count = most_shards
    if min_shard_seconds > 0:
        count = min(count, int(sampling_seconds(sizes, approximate, threads) // min_shard_seconds))
    return max(1, min(count, len(sizes)))


def shard_ranges(sizes, count):
    """count contiguous 1-based inclusive ranges covering every set, cut
    where the running sum of the set sizes (the random indices a shard draws)
    is nearest to an equal share of the total."""
    n = len(sizes)
    count = max(1, min(count, n))
    weights = sizes if sum(sizes) > 0 else [1] * n
    prefix = [0]
    for w in weights:
        prefix.append(prefix[-1] + w)
    total = prefix[-1]
    ends = []
    previous = 0
    for k in range(1, count):
        target = total * k / count
        # The end that leaves every shard at least one set and comes nearest.
        low, high = previous + 1, n - (count - k)
        end = bisect.bisect_left(prefix, target, low, high + 1)
        end = min(max(end, low), high)
        if end > low and abs(prefix[end - 1] - target) <= abs(prefix[end] - target):
            end -= 1
        ends.append(end)
        previous = end
    ends.append(n)
    ranges, first = [], 1
    for end in ends:
        ranges.append((first, end))
        first = end + 1
    return ranges


def equal_ranges(total, count):
    """count contiguous 1-based inclusive ranges of about equal length over 1..total."""
    count = max(1, min(count, total))
    return [(k * total // count + 1, (k + 1) * total // count) for k in range(count)]


def random_set_seconds(folder, threads):
    """Time the random-set null beside the permutation null takes: made
    only by the shard whose relabelled studies start at 1."""
    sizes = read_set_sizes(folder)
    if is_approximate(folder):
        indices = NULL_DRAWS * CALIBRATION_SIZES * max(sizes, default=0)
    else:
        indices = NULL_DRAWS * sum(sizes)
    return indices / (INDICES_PER_THREAD_SECOND * threads)


def relabelling_ranges(permutations, count, first_extra_seconds, per_study_seconds):
    """count ranges over 1..permutations of about equal time, the first
    also making the random-set null (first_extra_seconds): it takes as many
    fewer relabelled studies, at least one."""
    count = max(1, min(count, permutations))
    if count == 1:
        return [(1, permutations)]
    total = first_extra_seconds + permutations * per_study_seconds
    share = total / count
    first = int(round((share - first_extra_seconds) / per_study_seconds)) if per_study_seconds > 0 else 0
    first = max(1, min(first, permutations - (count - 1)))
    rest = [(first + f, first + l) for f, l in equal_ranges(permutations - first, count - 1)]
    return [(1, first)] + rest


def shard_plan(folder, threads, most_shards, min_shard_seconds, null_mode=None, permutations=1000):
    """The shards of the study in folder: [(cut, first, last), ...], cut
    "sets" or, for the permutation null, "relabellings". Cut by sets, every
    shard of the permutation null would test every gene in all B relabelled
    studies again (8 shards: 1.8 times the CPU of one run, measured); cut
    by relabelled studies every shard scores all sets in its own studies,
    and the merge adds up the counts (1.03 times)."""
    null = null_of(folder, null_mode)
    if null == "permutation":
        per_study = relabelling_seconds(folder, threads)
        count = most_shards
        if min_shard_seconds > 0:
            count = min(count, int(permutations * per_study // min_shard_seconds))
        return [("relabellings", f, l)
                for f, l in relabelling_ranges(permutations, max(1, count), random_set_seconds(folder, threads),
                                               per_study)]
    sizes = read_set_sizes(folder)
    # Approximate and exact studies draw nothing per set.
    draws_nothing = null in ("approximate", "exact")
    return [("sets", f, l)
            for f, l in shard_ranges(sizes, shard_count(sizes, draws_nothing, threads, most_shards, min_shard_seconds))]


def part_name(cut, first, last):
    """The part file the engine writes for a shard."""
    if cut == "relabellings":
        return f"DEGs.part-relabellings-{first}-{last}.txt"
    return f"DEGs.part-{first}-{last}.txt"


def work_balance(sizes, ranges):
    """Largest shard's summed set sizes over the mean shard's."""
    work = [sum(sizes[first - 1:last]) for first, last in ranges]
    mean = sum(work) / len(work)
    return max(work) / mean if mean > 0 else 1.0


def shard_memory_mb(folder, attempt=1):
    """The engine's peak bound for the matrix, with room; each retry asks for
    as much again."""
    design = read_design(folder)
    matrix_mb = design["genes"] * design["values_per_gene"] * 8 / 2**20
    return attempt * (int(math.ceil(BASE_MEMORY_MB + MATRIX_COPIES * matrix_mb) * 1.25) + 64)


def shard_runtime_minutes(folder, first, last, threads, attempt=1, safety=SAFETY, cut="sets",
                          null_mode=None):
    """Time limit for one shard: the job's start, reading and the per-gene
    tests, then the sampling of its sets (direct mode) or the calibration
    (approximate), and for the permutation null its relabelled studies.
    The first attempt's whole minutes times the attempt, so every retry asks
    for more, whatever the safety factor."""
    design = read_design(folder)
    all_sizes = read_set_sizes(folder)
    null = null_of(folder, null_mode)
    relabellings = 0
    if cut == "relabellings":
        relabellings = last - first + 1
        # The shard that starts at 1 also makes the random-set p-values.
        sizes = all_sizes if first == 1 else []
    else:
        sizes = all_sizes[first - 1:last]
    if is_approximate(folder):
        indices = NULL_DRAWS * CALIBRATION_SIZES * max(sizes, default=0)
    else:
        indices = NULL_DRAWS * sum(sizes)
    seconds = (JOB_START_SECONDS + design["bytes"] / READ_BYTES_PER_SECOND
               + indices / (INDICES_PER_THREAD_SECOND * threads))
    if null == "permutation":
        seconds += relabellings * relabelling_seconds(folder, threads)
    return attempt * int(math.ceil(safety * seconds / 60))


def merge_memory_mb(folder, attempt=1):
    design = read_design(folder)
    sets = len(read_set_sizes(folder))
    return attempt * (BASE_MEMORY_MB + int(math.ceil((design["genes"] * 48 + sets * 160) / 2**20)) * 2)
