#!/usr/bin/env python3
"""The same job in scikit-learn: 1-NN on the features of a QEN data file
(peer_data.py: min-max normalised, nominal attributes one-hot) under 10-fold
cross validation with contiguous folds or under leave-one-out. Prints the
wall time of the learning and classifying in seconds (not the reading nor
the features) and the mean accuracy over the folds. The algorithm is brute
force unless named (kd_tree, ball_tree); `codes` reads each nominal
attribute's values as numbers instead of one-hot columns.

Usage: sklearn_knn.py <data file> cv|loo <n_jobs> [brute|kd_tree|ball_tree] [codes]
"""
import sys
import time

from sklearn.model_selection import cross_val_score
from sklearn.neighbors import KNeighborsClassifier

import peer_data


def main():
    path, method, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    algorithm = sys.argv[4] if len(sys.argv) > 4 else "brute"
    nominal = sys.argv[5] if len(sys.argv) > 5 else "onehot"
    x, y = peer_data.read(path, nominal)
    cv = peer_data.Folds(len(y), method)
    knn = KNeighborsClassifier(n_neighbors=1, algorithm=algorithm, n_jobs=jobs)
    start = time.perf_counter()
    if method == "cv":
        scores = cross_val_score(knn, x, y, cv=cv)
    else:
        scores = cross_val_score(knn, x, y, cv=cv, n_jobs=jobs)
    seconds = time.perf_counter() - start
    print(f"{seconds:.4f} {100 * scores.mean():.2f}")


if __name__ == "__main__":
    main()
