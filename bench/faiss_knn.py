#!/usr/bin/env python3
"""The same job in FAISS: exact 1-NN by its flat index (IndexFlatL2, squared
Euclidean distance in float, on BLAS) over the features of a QEN data file
(peer_data.py, the same as the scikit-learn peer's) under 10-fold cross
validation with contiguous folds or under leave-one-out. Prints the wall
time of building the indexes and searching in seconds (not the reading nor
the features) and the mean accuracy over the folds. A tie between
neighbours goes to FAISS's order, which need not be QEN's.

Usage: faiss_knn.py <data file> cv|loo <threads>
(the BLAS threads follow OMP_NUM_THREADS / OPENBLAS_NUM_THREADS, which
bench/run.sh sets to the same number)
"""
import sys
import time

import faiss
import numpy as np

import peer_data


def main():
    path, method, threads = sys.argv[1], sys.argv[2], int(sys.argv[3])
    faiss.omp_set_num_threads(threads)
    x, y = peer_data.read(path)
    x = np.ascontiguousarray(x, dtype=np.float32)
    start = time.perf_counter()
    if method == "loo":
        # One index over every example; each example's nearest other one.
        index = faiss.IndexFlatL2(x.shape[1])
        index.add(x)
        _, found = index.search(x, 2)
        own = found[:, 0] == np.arange(len(y))
        nearest = np.where(own, found[:, 1], found[:, 0])
        accuracy = np.mean(y[nearest] == y)
    else:
        right = []
        for train, test in peer_data.Folds(len(y), method).split():
            index = faiss.IndexFlatL2(x.shape[1])
            index.add(x[train])
            _, found = index.search(x[test], 1)
            right.append(np.mean(y[train][found[:, 0]] == y[test]))
        accuracy = np.mean(right)
    seconds = time.perf_counter() - start
    print(f"{seconds:.4f} {100 * accuracy:.2f}")


if __name__ == "__main__":
    main()
