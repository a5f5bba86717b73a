#!/usr/bin/python3
"""A simulated study whose processing batches are confounded with the class.

Writes expression.tsv, samples.tsv and sets.gmt into the folder given
(default: batch-study/). 60 arrays, two classes (tumour, normal) of 30, four
batches: the normals sit mostly in batches b1 and b2, the tumours mostly in
b3 and b4. 2000 genes; 20 "class" sets whose genes differ between the
classes, 20 "batch" sets whose genes move with the batch only, 60 null sets.
Every set's genes share a factor per array, so they are correlated. With
"null" the class sets get no class effect: every set is then null, the
batch sets still confounded with the class (a study for the calibration of
the permutation null with covariates).

    python3 tools/make_batch_study.py OUT [SEED [null]]
    gsengine analyze --expression OUT/expression.tsv --samples OUT/samples.tsv \\
        --gene-sets OUT/sets.gmt --design two-class --class-column class \\
        --classes tumour,normal --covariates batch --out OUT/adjusted
"""
import os
import sys

import numpy as np

out = sys.argv[1] if len(sys.argv) > 1 else "batch-study"
seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20270101
class_effect = 0.0 if len(sys.argv) > 3 and sys.argv[3] == "null" else 0.9
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(seed)
n, genes, size = 60, 2000, 15
cls = np.array(["tumour"] * 30 + ["normal"] * 30)
# normals: 12 in b1, 12 in b2, 3 in b3, 3 in b4; tumours the other way round
batch = np.array(["b3"] * 12 + ["b4"] * 12 + ["b1"] * 3 + ["b2"] * 3 +
                 ["b1"] * 12 + ["b2"] * 12 + ["b3"] * 3 + ["b4"] * 3)
order = rng.permutation(n)
cls, batch = cls[order], batch[order]
batch_shift = {"b1": -1.0, "b2": -0.6, "b3": 0.6, "b4": 1.0}
x = rng.normal(0.0, 1.0, (genes, n)) + 8.0
sets = []
for s in range(100):
    members = np.arange(s * size, (s + 1) * size)
    factor = rng.normal(0.0, 1.0, n)
    x[members] += 0.6 * factor
    if s < 20:  # class-driven
        x[members] += class_effect * (cls == "tumour")
        sets.append(("CLASS_%02d" % (s + 1), members))
    elif s < 40:  # batch-driven
        shift = np.array([batch_shift[b] for b in batch])
        x[members] += 1.2 * shift
        sets.append(("BATCH_%02d" % (s - 19), members))
    else:
        sets.append(("NULL_%02d" % (s - 39), members))
samples = ["S%02d" % (j + 1) for j in range(n)]
with open(os.path.join(out, "expression.tsv"), "w") as f:
    f.write("gene\t" + "\t".join(samples) + "\n")
    for g in range(genes):
        f.write("G%04d\t" % (g + 1) + "\t".join("%.5f" % v for v in x[g]) + "\n")
with open(os.path.join(out, "samples.tsv"), "w") as f:
    f.write("sample\tclass\tbatch\n")
    for j in range(n):
        f.write("%s\t%s\t%s\n" % (samples[j], cls[j], batch[j]))
with open(os.path.join(out, "sets.gmt"), "w") as f:
    for name, members in sets:
        f.write(name + "\tsimulated\t" + "\t".join("G%04d" % (g + 1) for g in members) + "\n")
