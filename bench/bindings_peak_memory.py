"""Peak memory of gsengine.analyze from Python on a large study: 20000 genes
x 1000 samples (a 153 MB matrix of doubles), two classes, 200 gene sets of
50 genes, approximate mode. Prints the resident memory after the input is
made and the peak during the run, in MB.

  PYTHONPATH=<where gsengine is installed> /usr/bin/python3 bench/bindings_peak_memory.py [GENES SAMPLES]
"""

import sys

import numpy as np
import pandas as pd

import gsengine


def status_mb(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return float("nan")


def main():
    genes, samples = (int(a) for a in sys.argv[1:3]) if len(sys.argv) > 2 else (20000, 1000)
    rng = np.random.default_rng(7)
    gene_ids = [f"G{g}" for g in range(genes)]
    sample_ids = [f"S{j}" for j in range(samples)]
    expression = pd.DataFrame(rng.normal(size=(genes, samples)), index=gene_ids, columns=sample_ids)
    table = pd.DataFrame({"sample": sample_ids, "group": ["a", "b"] * (samples // 2)})
    sets = {f"set{s}": list(rng.choice(gene_ids, 50, replace=False)) for s in range(200)}
    before = status_mb("VmRSS")
    # The peak so far is reset, so VmHWM after the call is the call's own peak.
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    result = gsengine.analyze(expression, table, sets, design="two-class", class_column="group",
                              null="approximate")
    peak = status_mb("VmHWM")
    matrix = genes * samples * 8 / 2**20
    print(f"python: {genes} x {samples} ({matrix:.0f} MB of doubles): resident before the call {before:.0f} MB, "
          f"peak {peak:.0f} MB, the call's own peak {peak - before:.0f} MB = {(peak - before) / matrix:.2f} x the matrix; "
          f"{len(result.sets)} sets")


if __name__ == "__main__":
    main()
