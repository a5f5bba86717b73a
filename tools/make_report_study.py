#!/usr/bin/env python3
"""Writes the small two-class study the report tests run the engine on:
the engine's three input files plus genes.tsv and sets.tsv, as
`gsengine prepare` leaves them. Fixed seed, so the output is always the same.

usage: tools/make_report_study.py OUT_FOLDER
"""
import os
import random
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(20240514)
genes, per_class = 400, 10
# Genes 1-30 are up in class 2, 31-45 down: the sets built on them lead.
shift = [0.0] * genes
for g in range(30):
    shift[g] = 1.6
for g in range(30, 45):
    shift[g] = -1.2
identifiers = ["G%03d" % (g + 1) for g in range(genes)]
identifiers[0] = "IL6<b>&"          # must come out escaped in the page
identifiers[1] = "TNF"
identifiers[2] = "MYC"

with open(os.path.join(out, "class_perm_params.txt"), "w") as f:
    f.write("0.05 0 0 1 0\n")
with open(os.path.join(out, "LR_data.txt"), "w") as f:
    f.write("2 %d 0 0\n%d %d\n" % (genes, per_class, per_class))
    for g in range(genes):
        row = [rng.gauss(0, 1) for _ in range(per_class)]
        row += [rng.gauss(shift[g], 1) for _ in range(per_class)]
        if g == 50:
            row[3] = -1e7  # one missing value
        f.write("\t".join("%.6f" % v for v in row) + "\t" + identifiers[g] + "\n")
with open(os.path.join(out, "genes.tsv"), "w") as f:
    f.write("number\tidentifier\n")
    for g in range(genes):
        f.write("%d\t%s\n" % (g + 1, identifiers[g]))

sets = []
sets.append(("UP_STRONG", list(range(1, 21))))
sets.append(("UP_MIXED", list(range(15, 31)) + rng.sample(range(46, genes + 1), 14)))
sets.append(("DOWN_SET", list(range(31, 46)) + rng.sample(range(46, genes + 1), 5)))
sets.append(("<script>alert(1)</script>", rng.sample(range(1, 31), 6) + rng.sample(range(46, genes + 1), 20)))
for k in range(36):
    size = rng.choice([5, 8, 12, 20, 35, 60])
    sets.append(("RANDOM_%02d" % (k + 1), rng.sample(range(46, genes + 1), size)))
with open(os.path.join(out, "GeneSet_data.txt"), "w") as f:
    f.write("%d %d\n" % (len(sets), max(len(m) for _, m in sets)))
    for _, members in sets:
        f.write("%d %s\n" % (len(members), " ".join(str(m) for m in members)))
with open(os.path.join(out, "sets.tsv"), "w") as f:
    f.write("number\tname\tsource\tdescription\tmembers_in_file\tmembers_matched\tunmatched\n")
    for s, (name, members) in enumerate(sets):
        f.write("%d\t%s\tstudy.gmt\tset %d of the test study\t%d\t%d\t\n"
                % (s + 1, name, s + 1, len(members), len(members)))
