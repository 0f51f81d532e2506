#!/usr/bin/env python3
"""An independent Monte Carlo of the Bayesian signed-rank test.

Usage: bayesian_signed_rank.py SEED

For each case below: weights w ~ numpy's Dirichlet(0.5, 1, ..., 1) over the
pseudo-observation 0 and the differences z_1..z_N, the three sums of
w_i w_j over all pairs (i, j) with z_i + z_j below -2 rope, within
[-2 rope, 2 rope] and above 2 rope as full N x N matrices, and the share of
the draws in which each is the largest. Prints P(A better), P(equivalent),
P(B better) per case. bayesian_test.cc holds its figures for seed 2026 and
8,000,000 draws.
"""

import sys

import numpy as np


def signed_rank(z, rope, draws, seed, strength=0.5):
    rng = np.random.default_rng(seed)
    y = np.concatenate([[0.0], np.asarray(z, float)])
    sums = y[:, None] + y[None, :]
    left = (sums < -2 * rope).astype(float)
    right = (sums > 2 * rope).astype(float)
    middle = 1.0 - left - right
    counts = np.zeros(3)
    done = 0
    while done < draws:
        m = min(20000, draws - done)
        w = rng.dirichlet([strength] + [1.0] * len(z), size=m)
        thetas = np.stack([np.einsum('ki,ij,kj->k', w, matrix, w)
                           for matrix in (right, middle, left)], axis=1)
        counts += np.bincount(thetas.argmax(axis=1), minlength=3)
        done += m
    return counts / draws


CASES = [([2.0, -0.5, 1.5, 3.0, 0.2, 2.5, -1.0, 1.8], 1.0),
         ([0.3, -0.4, 0.8, -0.2, 0.5, 1.1, -0.9, 0.1, 0.6, -0.3], 0.5),
         ([-3.1, -1.2, 0.4, -2.2, -0.7, -1.9], 1.0)]

if __name__ == '__main__':
    for z, rope in CASES:
        print(z, rope, signed_rank(z, rope, 8000000, int(sys.argv[1])))
