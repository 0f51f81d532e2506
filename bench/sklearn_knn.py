#!/usr/bin/env python3
"""The same job in scikit-learn: 1-NN with brute force on the attributes of a
QEN data file, min-max normalised over the whole file, under 10-fold cross
validation with contiguous folds or under leave-one-out. Prints the wall
time in seconds and the mean accuracy. The algorithm is brute force unless
named (kd_tree, ball_tree).

Usage: sklearn_knn.py <data file> cv|loo <n_jobs> [brute|kd_tree|ball_tree]
"""
import sys
import time

import numpy as np
from sklearn.model_selection import KFold, LeaveOneOut, cross_val_score
from sklearn.neighbors import KNeighborsClassifier


def read(path):
    names, kinds, decision, rows = [], [], None, []
    section = None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "!|#":
                continue
            if line == "**ATTRIBUTES":
                section = "head"
                continue
            if line == "**EXAMPLES":
                section = "examples"
                continue
            if section == "head":
                name, rest = line.split(":", 1)
                if decision is None:
                    decision = rest.strip()
                    continue
                names.append(name)
                kinds.append("nominal" if rest.strip().startswith("[") else "numeric")
            elif section == "examples":
                rows.append([v.strip() for v in line.split(",")])
    target = names.index(decision)
    columns = []
    for a, kind in enumerate(kinds):
        if a == target:
            continue
        column = [r[a] for r in rows]
        if kind == "numeric":
            columns.append(np.array(column, dtype=float))
        else:
            values = {v: i for i, v in enumerate(sorted(set(column)))}
            columns.append(np.array([values[v] for v in column], dtype=float))
    x = np.column_stack(columns)
    low, high = x.min(axis=0), x.max(axis=0)
    span = np.where(high > low, high - low, 1.0)
    return (x - low) / span, np.array([r[target] for r in rows])


def main():
    path, method, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    algorithm = sys.argv[4] if len(sys.argv) > 4 else "brute"
    x, y = read(path)
    cv = KFold(10, shuffle=False) if method == "cv" else LeaveOneOut()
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
