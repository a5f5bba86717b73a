#!/usr/bin/env python3
"""Writes a large two-class study for the scale-out measurements
(docs/scale-out.md) into FOLDER, with a fixed seed, direct mode:

  tools/make_scale_study.py FOLDER [GENES [ARRAYS [SETS]]]   (default 50000 200 20000)

Log-ratios are normal noise, a tenth of the genes shifted between the two
classes; set sizes are log-uniform on 5..500 (most sets small, as in gene set
collections), members drawn at random, a third of the sets enriched in
shifted genes."""

import math
import os
import random
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    genes = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    arrays = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    sets = int(sys.argv[4]) if len(sys.argv) > 4 else 20000
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(15)
    first = arrays // 2
    shifted = [g for g in range(1, genes + 1) if g % 10 == 0]
    with open(os.path.join(folder, "LR_data.txt"), "w") as f:
        f.write(f"2 {genes} 0 0\n{first} {arrays - first}\n")
        for g in range(1, genes + 1):
            shift = 0.8 if g % 10 == 0 else 0.0
            row = [rng.gauss(0.0, 1.0) + (shift if a >= first else 0.0) for a in range(arrays)]
            f.write("\t".join(f"{v:.5f}" for v in row))
            f.write(f"\tgene{g}\n")
    with open(os.path.join(folder, "GeneSet_data.txt"), "w") as f:
        f.write(f"{sets} 500\n")
        for s in range(sets):
            m = int(round(math.exp(rng.uniform(math.log(5), math.log(500)))))
            if s % 3 == 0:
                members = [rng.choice(shifted) if rng.random() < 0.3 else rng.randint(1, genes) for _ in range(m)]
            else:
                members = [rng.randint(1, genes) for _ in range(m)]
            f.write(f"{m} " + " ".join(map(str, members)) + "\n")
    with open(os.path.join(folder, "class_perm_params.txt"), "w") as f:
        f.write("0.05 0 0 1 0\n")


if __name__ == "__main__":
    main()
