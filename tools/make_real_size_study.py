#!/usr/bin/env python3
"""Writes a study the size of a real public one, as a user brings it to
`gsengine analyze`: 13100 genes x 57 samples (expression.tsv, two classes in
samples.tsv) and 4693 gene sets of 15..500 genes (sets.gmt), fixed seed.

  tools/make_real_size_study.py FOLDER [GENES [SAMPLES [SETS]]]

Values are normal noise, a tenth of the genes shifted in the second class;
set sizes log-uniform on 15..500, a third of the sets drawn in part from the
shifted genes. Then, for example:

  gsengine analyze --expression FOLDER/expression.tsv --samples FOLDER/samples.tsv \\
      --design two-class --class-column class --gene-sets FOLDER/sets.gmt \\
      --out FOLDER/out --threads 4 --min-size 15
"""

import math
import os
import random
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    genes = int(sys.argv[2]) if len(sys.argv) > 2 else 13100
    samples = int(sys.argv[3]) if len(sys.argv) > 3 else 57
    sets = int(sys.argv[4]) if len(sys.argv) > 4 else 4693
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(33)
    first = samples // 2
    names = [f"S{j + 1}" for j in range(samples)]
    with open(os.path.join(folder, "samples.tsv"), "w") as f:
        f.write("sample\tclass\n")
        for j, name in enumerate(names):
            f.write(f"{name}\t{'A' if j < first else 'B'}\n")
    with open(os.path.join(folder, "expression.tsv"), "w") as f:
        f.write("gene\t" + "\t".join(names) + "\n")
        for g in range(genes):
            shift = 0.8 if g % 10 == 0 else 0.0
            row = [rng.gauss(0.0, 1.0) + (shift if j >= first else 0.0) for j in range(samples)]
            f.write(f"G{g + 1}\t" + "\t".join(f"{v:.4f}" for v in row) + "\n")
    shifted = list(range(0, genes, 10))
    with open(os.path.join(folder, "sets.gmt"), "w") as f:
        for s in range(sets):
            m = int(round(math.exp(rng.uniform(math.log(15), math.log(500)))))
            share = rng.random() if s % 3 == 0 else 0.0
            members = set()
            while len(members) < m:
                members.add(rng.choice(shifted) if rng.random() < share else rng.randrange(genes))
            f.write(f"SET_{s + 1}\tna\t" + "\t".join(f"G{g + 1}" for g in sorted(members)) + "\n")


if __name__ == "__main__":
    main()
