#!/usr/bin/env python3
"""The configuration checks made before the schema (workflow/config_checks.py)
and the record that keys a study's results (workflow/results_record.py).

  config_checks_test.py REPOSITORY_ROOT"""

import os
import shutil
import sys
import tempfile
import unittest

import yaml

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "workflow"))
import config_checks  # noqa: E402
import results_record  # noqa: E402

STUDY = os.path.join(ROOT, "tests", "cases", "twoclass-direct", "input")


class RefusedByName(unittest.TestCase):
    def test_each_case_is_refused_naming_its_key(self):
        # (YAML text, what the refusal says); every case one fault.
        base = f"results: /tmp/gsengine-results-check\nstudies:\n  lung: {{folder: {STUDY}}}\n"
        cases = [
            ("shards: 4.0\n", "['shards']: 4.0 is not a whole number as written"),
            ("seed: 42.0\n", "['seed']: 42.0 is not a whole number"),
            ("permutations: 1000.0\n", "['permutations']: 1000.0 is not a whole number"),
            ("shard_threads: 2.5\n", "['shard_threads']: 2.5 is not a whole number"),
            ("studies:\n  null: {folder: x}\n", "a key that YAML reads as null"),
            ("studies:\n  ~: {folder: x}\n", "a key that YAML reads as null"),
            ("studies:\n  yes: {folder: x}\n", "a key that YAML reads as the boolean true"),
            ("studies:\n  2024: {folder: x}\n", "the key 2024 is read as a number"),
            ("seed:\n", "['seed']: no value"),
            ("studies:\n  lung:\n", "['studies']['lung']: no value"),
            (f"results: {STUDY}/out\n", f"lies inside the folder of study lung ({STUDY})"),
            (f"results: {os.path.dirname(STUDY)}\n", "holds the folder of study lung"),
        ]
        for text, says in cases:
            with self.subTest(text=text):
                config = yaml.safe_load(base)
                config.update(yaml.safe_load(text))
                problems = config_checks.problems_of(config)
                self.assertTrue(any(says in p for p in problems), problems)

    def test_a_study_of_prepare_options_whose_files_lie_in_results(self):
        config = {"results": "/data/out", "studies": {
            "flu": {"prepare": "--expression /data/out/e.tsv --samples=/data/s.tsv --gene-sets /data/k.gmt"}}}
        self.assertEqual(len(config_checks.problems_of(config)), 1)
        config["results"] = "/data/results"
        self.assertEqual(config_checks.problems_of(config), [])

    def test_a_sound_configuration_passes(self):
        config = yaml.safe_load(f"results: /tmp/r\nshards: 4\nseed: 42\n"
                                f"studies:\n  'null': {{folder: {STUDY}, permutations: 200}}\n")
        self.assertEqual(config_checks.problems_of(config), [])


class ResultsRecord(unittest.TestCase):
    """Results and parts in a study's folder are held against the record the
    configuration asks for."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.merged = os.path.join(self.folder, "merged.json")
        self.wanted = {"seed": 42, "null": "direct", "permutations": None, "engine": "gsengine 1",
                       "inputs": {"LR_data.txt": "ab"}, "prepare": None}

    def write(self, name, text):
        with open(os.path.join(self.folder, name), "w") as f:
            f.write(text)

    def test_results_of_another_configuration_are_named(self):
        self.assertEqual(results_record.stale_results(self.folder, self.merged, self.wanted), [])
        self.write("DEGs.txt", "x\n")
        self.assertIn("not made by a merge of this workflow",
                      results_record.stale_results(self.folder, self.merged, self.wanted)[0])
        results_record.write_if_changed(self.merged, self.wanted)
        self.write("RunSeed.txt", "seed\t42\nsource\tgiven\n")
        self.assertEqual(results_record.stale_results(self.folder, self.merged, self.wanted), [])
        cases = [
            ({"seed": 7}, "made with seed 42, not 7"),
            ({"null": "permutation", "permutations": 100}, "GeneSetNull.txt is missing"),
            ({"engine": "gsengine 2"}, "engine gsengine 1, not gsengine 2"),
            ({"inputs": {"LR_data.txt": "cd"}}, "other inputs"),
        ]
        for change, says in cases:
            with self.subTest(change=change):
                reasons = results_record.stale_results(self.folder, self.merged, dict(self.wanted, **change))
                self.assertTrue(any(says in r for r in reasons), reasons)
        removed = results_record.remove_results(self.folder, self.merged)
        self.assertEqual(removed, ["DEGs.txt", "RunSeed.txt", "merged.json"])

    def test_parts_of_another_seed_null_or_b(self):
        part = ("gsengine shard part 2\nversion 1\nsets 1 5 of 5\ninput LR_data.txt ab\n"
                "settings 0x1p-4 0 0 42 0\ndraws 100000\nnull permutation\n"
                "permutation 100 two-class 252 0 2 0 direct\n")
        self.write("DEGs.part-relabellings-1-50.txt", part)
        self.write("DEGs.part-1-5.txt.tmp", "not a part\n")
        wanted = dict(self.wanted, null="permutation", permutations=100)
        self.assertEqual(results_record.stale_parts(self.folder, wanted), [])
        cases = [({"seed": 7}, "seed 42, not 7"), ({"permutations": 1000}, "100 permutations, not 1000"),
                 ({"null": "direct"}, "null permutation, not direct"), ({"inputs": {"LR_data.txt": "cd"}}, "other inputs")]
        for change, says in cases:
            with self.subTest(change=change):
                stale = results_record.stale_parts(self.folder, dict(wanted, **change))
                self.assertEqual([n for n, _ in stale], ["DEGs.part-relabellings-1-50.txt"])
                self.assertIn(says, stale[0][1])
        # A part of another plan is the merge's to leave out, not a reason
        # to run the shards again (it would stay, and they would run every time).
        self.assertEqual(results_record.stale_parts(self.folder, dict(wanted, seed=7), {"DEGs.part-1-5.txt"}), [])


if __name__ == "__main__":
    unittest.main()
