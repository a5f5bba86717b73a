#!/usr/bin/env python3
"""Writes the small study whose gene sets go up, down or both ways, for the
report's direction test: expression.tsv, samples.tsv and sets.gmt as a user
gives them to `gsengine analyze`, and expected.tsv with each set's direction,
mean gene statistic, members above and below 0, mean difference and (several
classes) highest class and class spread, worked out here with scipy for the
two-class, paired and multi-class designs.
Fixed seed, so the files are always the same.

usage: /usr/bin/python3 tools/make_direction_study.py OUT_FOLDER
"""
import os
import random
import sys

import numpy as np
from scipy import stats

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(20261220)
genes, pairs = 120, 6
ids = ["G%03d" % (g + 1) for g in range(genes)]
# Genes 1-12 are higher in treated, 13-24 lower; each donor has its own level.
effect = [1.5] * 12 + [-1.5] * 12 + [0.0] * (genes - 24)
donor_level = [rng.gauss(0, 1) for _ in range(pairs)]
samples = []  # (name, group, donor, dose)
for p in range(pairs):
    samples.append(("S%02dT" % (p + 1), "treated", "D%d" % (p + 1), ["low", "mid", "high"][p % 3]))
    samples.append(("S%02dC" % (p + 1), "control", "D%d" % (p + 1), ["mid", "high", "low"][p % 3]))
values = np.zeros((genes, len(samples)))
for g in range(genes):
    for k, (_, group, donor, _) in enumerate(samples):
        p = int(donor[1:]) - 1
        shift = effect[g] if group == "treated" else 0.0
        values[g, k] = round(8 + donor_level[p] + shift + rng.gauss(0, 0.6), 4)

with open(os.path.join(out, "expression.tsv"), "w") as f:
    f.write("gene\t" + "\t".join(s[0] for s in samples) + "\n")
    for g in range(genes):
        f.write(ids[g] + "\t" + "\t".join("%.4f" % v for v in values[g]) + "\n")
with open(os.path.join(out, "samples.tsv"), "w") as f:
    f.write("sample\tgroup\tdonor\tdose\n")
    for s in samples:
        f.write("\t".join(s) + "\n")

null = list(range(25, genes + 1))
sets = [
    ("UP_SET", list(range(1, 11)) + rng.sample(null, 3)),
    ("DOWN_SET", list(range(13, 23)) + rng.sample(null, 3)),
    ("MIXED_SET", list(range(1, 7)) + list(range(13, 19))),
    ("MOSTLY_UP", list(range(3, 12)) + [20, 21]),
]
for k in range(6):
    sets.append(("NULL_%d" % (k + 1), rng.sample(null, rng.choice([6, 10, 15]))))
with open(os.path.join(out, "sets.gmt"), "w") as f:
    for name, members in sets:
        f.write(name + "\ttest set\t" + "\t".join(ids[m - 1] for m in members) + "\n")

treated = [k for k, s in enumerate(samples) if s[1] == "treated"]
control = [k for k, s in enumerate(samples) if s[1] == "control"]
doses = [[k for k, s in enumerate(samples) if s[3] == d] for d in ("low", "mid", "high")]
statistic = {
    "two-class": [stats.ttest_ind(values[g, treated], values[g, control]).statistic for g in range(genes)],
    "paired": [stats.ttest_rel(values[g, treated], values[g, control]).statistic for g in range(genes)],
    "multi-class": [stats.f_oneway(*(values[g, d] for d in doses)).statistic for g in range(genes)],
}
difference = [values[g, treated].mean() - values[g, control].mean() for g in range(genes)]
dose_means = [[values[g, d].mean() for d in doses] for g in range(genes)]


def signed_direction(mean, up, down, diff):
    """up or down only where the mean statistic, the majority and the mean difference agree."""
    if mean > 0 and up > down and diff > 0:
        return "up"
    if mean < 0 and down > up and diff < 0:
        return "down"
    return "mixed"


def highest_class(members):
    """The dose where the members' centred means are highest, and the spread of those means."""
    centred = [[m - sum(means) / len(means) for m in means] for means in (dose_means[g - 1] for g in members)]
    per_class = [sum(c[k] for c in centred) / len(centred) for k in range(3)]
    best = max(range(3), key=lambda k: per_class[k])
    return "highest in " + ("low", "mid", "high")[best], max(per_class) - min(per_class)


with open(os.path.join(out, "expected.tsv"), "w") as f:
    f.write("design\tname\tdirection\tmean_statistic\tup\tdown\tmean_difference\tclass_spread\n")
    for design, t in statistic.items():
        for name, members in sets:
            ts = [t[m - 1] for m in members]
            mean = sum(ts) / len(ts)
            signed = design != "multi-class"
            ups, downs = sum(1 for v in ts if v > 0), sum(1 for v in ts if v < 0)
            diff_value = sum(difference[m - 1] for m in members) / len(members)
            if signed:
                direction, spread = signed_direction(mean, ups, downs, diff_value), "NA"
            else:
                direction, spread_value = highest_class(members)
                spread = "%.10g" % spread_value
            up = str(ups) if signed else "NA"
            down = str(downs) if signed else "NA"
            diff = "%.10g" % diff_value if signed else "NA"
            f.write("%s\t%s\t%s\t%.10g\t%s\t%s\t%s\t%s\n" % (design, name, direction, mean, up, down, diff, spread))
