#!/usr/bin/env python3
"""Checks the draw kernel's index formula (src/genesets/decided_draws.cpp)
with exact integers: for a state s and k genes, x = s * k and
z = x + (x >> 31) + 1, the index is floor(x / M) = z >> 31, and the flag
((z mod 2^31) - 4098) mod 2^32 >= M - 8194 is set wherever x mod M lies
within 4096 of 0 or M (where the double formula decides). Every state whose
remainder is in those zones (and beside them), and random ones, for k from 1
to M - 1. Prints what fails; exit 1 if anything does.

  python3 tools/check_draw_index.py
"""
import random
import sys

M = 2**31 - 1


def formula(s, k):
    x = s * k
    z = x + (x >> 31) + 1
    return z >> 31, ((z & M) - 4098) % 2**32 >= M - 8194


def main():
    rng = random.Random(20270101)
    failures = checked = 0
    for k in [1, 2, 5, 3000, 20000, 65536, 10**6, 2**30, 2**31 - 8194, 2**31 - 4097, M - 1]:
        inverse = pow(k, M - 2, M)
        remainders = list(range(0, 9000)) + list(range(M - 9000, M)) + [rng.randrange(M) for _ in range(20000)]
        states = [r * inverse % M for r in remainders] + list(range(1, 3000)) + list(range(M - 3000, M))
        for s in states:
            if s == 0:
                continue
            index, flagged = formula(s, k)
            r = s * k % M
            near = r <= 4096 or r >= M - 4096
            checked += 1
            if index != s * k // M or (near and not flagged):
                failures += 1
                print(f"k={k} state={s}: index {index}, want {s * k // M}; flagged {flagged}, near {near}")
    print(f"{checked} states, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
