#!/usr/bin/python3
"""Golden values for gene tables made by other tools (analyze --ranked).

Writes under tests/fixtures/ranked/:
  deseq2_results.csv   DESeq2's results as write.csv writes them: an empty
                       first header cell, NA p-values for filtered genes,
                       one p-value of 0
  limma_toptable.tsv   limma's topTable as write.table writes it: row names,
                       so the header is one cell shorter than the rows
  sets.gmt             gene sets over both tables (members with NA p-values
                       and members in neither table among them)
  expected.tsv         per table and set: members with a p-value, statLS,
                       statKS, the exact pLS and pKS, the direction (up or
                       down where the mean statistic and the majority of the
                       members agree, else mixed), the mean statistic and the
                       members above and below 0

The exact tails are computed here, independently of the engine, over the
genes with a p-value: a random set is m genes drawn uniformly with
replacement from them.
  KS: P(max_j fl(j/m - p(j)) >= D) by a recursion over the nested sets of
      genes that cross at each order j (the probability of crossing summed
      from positive terms, so small tails keep their relative accuracy).
  LS: P(mean of m scores >= observed), scores -ln max(p, 1e-8) on a lattice
      of 1e-4, the m-fold convolution done by FFT under an exponential tilt
      that puts the observed mean at the centre (relative accuracy in the
      tail), untilted after.
A p-value of 0 is taken as the smaller of 1e-8 and the table's smallest
positive p-value, as the engine says it does.

Run: /usr/bin/python3 tools/make_ranked_golden.py (numpy, scipy).
"""
import os
import sys

import numpy as np
from scipy import optimize, stats

LS_FLOOR = 1e-8
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "ranked")


def rounded(x):
    """Values as written: 10 significant digits, read back as the engine reads them."""
    return np.array([float(f"{v:.10g}") for v in x])


def make_tables(rng):
    genes = [f"GENE{i:04d}" for i in range(1, 521)]
    # DESeq2: Wald statistics, p from the normal; every 13th gene filtered (NA).
    stat = rng.normal(size=len(genes))
    stat[:30] += 2.6  # the first set's genes go up
    stat[40:70] -= 1.8  # the second set's go down
    stat = rounded(stat)
    p = rounded(2.0 * stats.norm.sf(np.abs(stat)))
    p[7] = 0.0
    na = np.zeros(len(genes), bool)
    na[5::13] = True
    with open(os.path.join(OUT, "deseq2_results.csv"), "w") as f:
        f.write('"","baseMean","log2FoldChange","lfcSE","stat","pvalue","padj"\n')
        for i, g in enumerate(genes):
            lfc = stat[i] * 0.4
            if na[i]:
                f.write(f'"{g}",{3.0 + i % 5:.4f},{lfc:.6g},0.4,NA,NA,NA\n')
            else:
                f.write(f'"{g}",{100.0 + i:.4f},{lfc:.6g},0.4,{stat[i]!r},{p[i]!r},NA\n')
    deseq = {g: (p[i], stat[i]) for i, g in enumerate(genes) if not na[i]}

    # limma: moderated t on 8 residual df plus a prior of 4, a subset of genes.
    lgenes = genes[:400]
    t = rng.standard_t(12, size=len(lgenes))
    t[80:110] += 3.0
    t[120:140] -= 2.5
    t = rounded(t)
    lp = rounded(2.0 * stats.t.sf(np.abs(t), 12))
    with open(os.path.join(OUT, "limma_toptable.tsv"), "w") as f:
        f.write("logFC\tAveExpr\tt\tP.Value\tadj.P.Val\tB\n")
        for i in np.argsort(lp, kind="stable"):
            f.write(f"{lgenes[i]}\t{t[i] * 0.3:.6g}\t7.5\t{t[i]!r}\t{lp[i]!r}\t0.5\t-1\n")
    limma = {g: (lp[i], t[i]) for i, g in enumerate(lgenes)}
    return genes, deseq, limma


def make_sets(rng, genes):
    sets = [
        ("UP_SET", genes[0:30] + ["NOT_A_GENE"]),
        ("DOWN_SET", genes[40:70]),
        ("LIMMA_UP", genes[80:110]),
        ("LIMMA_DOWN", genes[120:140] + genes[5:6]),
        ("RANDOM_12", list(rng.choice(genes[:400], 12, replace=False))),
        ("RANDOM_40", list(rng.choice(genes, 40, replace=False))),
        ("MIXED", genes[20:35] + genes[50:60]),
    ]
    with open(os.path.join(OUT, "sets.gmt"), "w") as f:
        for name, members in sets:
            f.write(name + "\tgolden\t" + "\t".join(members) + "\n")
    return sets


def exact_ks_tail(p_sorted, m, d):
    """P(max_j fl(j/m - p(j)) >= d) for m draws with replacement."""
    G = len(p_sorted)
    # K[j]: genes whose value crosses at order j (j = 1..m), nested in j.
    K = np.array([np.count_nonzero((j / m - p_sorted) >= d) for j in range(1, m + 1)])
    q = K / G
    alive = np.zeros(m + 1)  # alive[n]: n draws so far in the crossing set, none crossed
    alive[0] = 1.0
    crossed = 0.0
    previous = 0.0
    for j in range(1, m + 1):
        step = q[j - 1] - previous
        if step > 0.0:
            r = step / (1.0 - previous)
            moved = np.zeros(m + 1)
            for n in np.nonzero(alive)[0]:
                k = np.arange(0, m - n + 1)
                moved[n:] += alive[n] * stats.binom.pmf(k, m - n, r)
            alive = moved
        previous = q[j - 1]
        # crossing at order j: at least j draws in its crossing set
        crossed += alive[j:].sum()
        alive[j:] = 0.0
        if previous >= 1.0:
            break
    return crossed


def exact_ls_tail(scores, m, observed_mean, h=1e-4):
    k = np.rint(scores / h).astype(np.int64)
    values, counts = np.unique(k, return_counts=True)
    w = counts / counts.sum()
    target = int(np.rint(observed_mean * m / h)) - 0  # the observed sum on the lattice
    if target <= m * values.min():
        return 1.0
    x = values * h

    def tilted_mean(theta):
        e = w * np.exp(theta * (x - x.max()))
        return (e * x).sum() / e.sum()

    goal = target * h / m
    theta = 0.0
    if goal > (w * x).sum():
        hi = 1.0
        while tilted_mean(hi) < goal and hi < 1e4:
            hi *= 2.0
        theta = optimize.brentq(lambda t: tilted_mean(t) - goal, 0.0, hi) if tilted_mean(hi) >= goal else hi
    logw = np.log(w) + theta * x
    shift = logw.max()
    tw = np.exp(logw - shift)
    log_m = np.log(tw.sum()) + shift  # log M(theta)
    tw /= tw.sum()
    base = values.min()
    pmf = np.zeros(values.max() - base + 1)
    pmf[values - base] = tw
    size = m * (len(pmf) - 1) + 1
    n = 1 << int(np.ceil(np.log2(size)))
    g = np.fft.irfft(np.fft.rfft(pmf, n) ** m, n)[:size]
    g = np.clip(g, 0.0, None)
    sums = (np.arange(size) + m * base) * h
    sel = np.arange(size) + m * base >= target
    return float(np.exp(m * log_m) * (g[sel] * np.exp(-theta * sums[sel])).sum())


def set_values(table, members):
    genes = list(table.keys())
    p = np.array([table[g][0] for g in genes])
    positive = p[p > 0]
    zero_as = min(LS_FLOOR, positive.min()) if positive.size else LS_FLOOR
    p = np.where(p == 0.0, zero_as, p)
    index = {g: i for i, g in enumerate(genes)}
    present = [index[g] for g in dict.fromkeys(members) if g in index]
    m = len(present)
    scores = -np.log(np.maximum(p, LS_FLOOR))
    ls = scores[present].sum() / m
    mp = np.sort(p[present])
    ks = max(0.0, max(j / m - mp[j - 1] for j in range(1, m + 1)))
    statistic = np.array([table[genes[i]][1] for i in present])
    mean_stat = statistic.mean()
    up, down = int((statistic > 0).sum()), int((statistic < 0).sum())
    # up or down where the mean statistic and the majority of the members agree
    direction = "up" if mean_stat > 0 and up > down else "down" if mean_stat < 0 and down > up else "mixed"
    p_ls = exact_ls_tail(scores, m, ls)
    p_ks = exact_ks_tail(np.sort(p), m, ks) if ks > 0 else 1.0
    return m, ls, ks, p_ls, p_ks, direction, mean_stat, up, down


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = np.random.default_rng(20270101)
    genes, deseq, limma = make_tables(rng)
    sets = make_sets(rng, genes)
    rows = ["table\tset\tsize\tstatLS\tstatKS\tpLS_exact\tpKS_exact\tdirection\tmean_statistic\tup\tdown"]
    for table_name, table in (("deseq2_results.csv", deseq), ("limma_toptable.tsv", limma)):
        for name, members in sets:
            m, ls, ks, p_ls, p_ks, direction, mean_stat, up, down = set_values(table, members)
            if m < 5:
                continue
            rows.append(f"{table_name}\t{name}\t{m}\t{ls:.10g}\t{ks:.10g}\t{p_ls:.10g}\t{p_ks:.10g}\t{direction}\t{mean_stat:.10g}\t{up}\t{down}")
    with open(os.path.join(OUT, "expected.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")
    print("\n".join(rows))


if __name__ == "__main__":
    sys.exit(main())
