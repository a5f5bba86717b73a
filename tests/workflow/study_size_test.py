#!/usr/bin/env python3
"""The workflow's shard plan and job requests (workflow/study_size.py).

  study_size_test.py REPOSITORY_ROOT"""

import math
import os
import random
import sys
import unittest

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "workflow"))
import study_size  # noqa: E402


def log_uniform_sizes(count, seed):
    rng = random.Random(seed)
    return [int(round(math.exp(rng.uniform(math.log(5), math.log(500))))) for _ in range(count)]


class ShardRanges(unittest.TestCase):
    def assert_cover(self, ranges, n):
        self.assertEqual(ranges[0][0], 1)
        self.assertEqual(ranges[-1][1], n)
        for (first, last), (next_first, _) in zip(ranges, ranges[1:]):
            self.assertLessEqual(first, last)
            self.assertEqual(next_first, last + 1)

    def test_even_work_on_collections_sorted_by_size(self):
        # Cut by set count, a collection sorted by size gives the last shard
        # several times the mean work; cut by summed size, every shard is
        # within 1.3x of the mean.
        for order in ("ascending", "descending", "as drawn"):
            sizes = log_uniform_sizes(20000, 7)
            if order != "as drawn":
                sizes.sort(reverse=order == "descending")
            for count in (2, 7, 16, 64, 500):
                with self.subTest(order=order, count=count):
                    ranges = study_size.shard_ranges(sizes, count)
                    self.assertEqual(len(ranges), count)
                    self.assert_cover(ranges, len(sizes))
                    self.assertLessEqual(study_size.work_balance(sizes, ranges), 1.3)

    def test_small_and_odd_collections(self):
        cases = [
            ([5], 3, [(1, 1)]),
            ([0, 0, 0, 0], 2, [(1, 2), (3, 4)]),
            ([1, 100, 1], 3, [(1, 1), (2, 2), (3, 3)]),
            ([100, 1, 1, 1], 2, [(1, 1), (2, 4)]),
            ([1, 1, 1, 100], 2, [(1, 3), (4, 4)]),
        ]
        for sizes, count, expected in cases:
            with self.subTest(sizes=sizes, count=count):
                self.assertEqual(study_size.shard_ranges(sizes, count), expected)


class ShardCount(unittest.TestCase):
    def test_each_shard_draws_for_at_least_the_minimum(self):
        sizes = [100] * 1000  # 1e10 random indices
        seconds = 1e10 / (study_size.INDICES_PER_THREAD_SECOND * 4)
        cases = [
            (32, 0, 32),
            (32, seconds / 10, 10),
            (32, seconds * 2, 1),
            (5000, 0, 1000),  # at most one shard per set
        ]
        for most, least, expected in cases:
            with self.subTest(most=most, least=least):
                self.assertEqual(study_size.shard_count(sizes, False, 4, most, least), expected)

    def test_approximate_studies_run_whole_unless_told(self):
        sizes = [100] * 1000
        self.assertEqual(study_size.shard_count(sizes, True, 4, 32, 60), 1)
        self.assertEqual(study_size.shard_count(sizes, True, 4, 32, 0), 32)


class PermutationPlan(unittest.TestCase):
    """The permutation null is cut by relabelled studies: cut by sets, every
    shard would test every gene in all of them."""

    def test_relabelled_studies_cover_one_to_b(self):
        folder = os.path.join(ROOT, "tests", "cases", "twoclass-direct", "input")
        for shards, B in ((4, 1000), (3, 10), (32, 5)):
            with self.subTest(shards=shards, B=B):
                plan = study_size.shard_plan(folder, 2, shards, 0, "permutation", B)
                self.assertEqual(len(plan), min(shards, B))  # at most one study per shard
                self.assertEqual({cut for cut, _, _ in plan}, {"relabellings"})
                self.assertEqual(plan[0][1], 1)
                self.assertEqual(plan[-1][2], B)
                for (_, _, last), (_, first, _) in zip(plan, plan[1:]):
                    self.assertEqual(first, last + 1)
        # A least time per shard that this small study cannot fill: one shard.
        self.assertEqual(len(study_size.shard_plan(folder, 2, 32, 600, "permutation", 1000)), 1)
        self.assertEqual(study_size.part_name("relabellings", 1, 250), "DEGs.part-relabellings-1-250.txt")
        self.assertEqual(study_size.shard_plan(folder, 2, 3, 0, "direct")[0][0], "sets")

    def test_the_first_shard_also_makes_the_random_set_null(self):
        # (B, shards, random-set seconds, seconds per relabelled study): ranges
        cases = [
            (1000, 4, 0, 1, [(1, 250), (251, 500), (501, 750), (751, 1000)]),
            (1000, 4, 200, 1, [(1, 100), (101, 400), (401, 700), (701, 1000)]),
            (1000, 4, 5000, 1, [(1, 1), (2, 334), (335, 667), (668, 1000)]),  # at least one
            (10, 1, 100, 1, [(1, 10)]),
        ]
        for B, shards, extra, per, expected in cases:
            with self.subTest(extra=extra):
                self.assertEqual(study_size.relabelling_ranges(B, shards, extra, per), expected)


class Requests(unittest.TestCase):
    def test_time_grows_with_the_attempt_for_any_safety(self):
        folder = os.path.join(ROOT, "tests", "cases", "twoclass-direct", "input")
        for safety in (0.1, 0.5, 2):
            for cut, null in (("sets", None), ("relabellings", "permutation")):
                with self.subTest(safety=safety, cut=cut):
                    times = [study_size.shard_runtime_minutes(folder, 1, 30, 2, a, safety, cut, null)
                             for a in (1, 2, 3)]
                    self.assertLess(times[0], times[1])
                    self.assertLess(times[1], times[2])

    def test_time_and_memory_grow_with_the_attempt(self):
        folder = os.path.join(ROOT, "tests", "cases", "twoclass-direct", "input")
        for attempt in (2, 3):
            with self.subTest(attempt=attempt):
                one = study_size.shard_runtime_minutes(folder, 1, 30, 2, attempt=1)
                this = study_size.shard_runtime_minutes(folder, 1, 30, 2, attempt=attempt)
                # Whole minutes, rounded up: within one minute of attempt x.
                self.assertGreater(this, one)
                self.assertLessEqual(abs(this - attempt * one), attempt)
                self.assertEqual(study_size.shard_memory_mb(folder, attempt),
                                 attempt * study_size.shard_memory_mb(folder, 1))
                self.assertEqual(study_size.merge_memory_mb(folder, attempt),
                                 attempt * study_size.merge_memory_mb(folder, 1))


if __name__ == "__main__":
    unittest.main()
