"""The peers' share of a benchmark job, written once for all of them: the
attributes of a QEN data file as features, and the folds.

Numeric attributes are min-max normalised over the whole file, as QEN's
bounds are; a nominal attribute becomes one column per value it takes, the
example's value at 1/sqrt(2) and the others at 0, so that the squared
Euclidean distance adds 1 for a mismatch and 0 for a match, as QEN's
standard similarity does. Attributes of the type omitt are left out. A
number that does not read (a missing value "?") counts as 0, as in QEN.
(With nominal="codes" the values' ranks in sorted order are read as
numbers instead, one column each, min-max normalised.)

The folds of 10-fold cross validation are contiguous, the first n % 10 one
example larger, in data order (scikit-learn's KFold without shuffling);
leave-one-out holds out each example alone.
"""
import math

import numpy as np


def read(path, nominal="onehot"):
    """Returns (features as float64 rows, the class of each row)."""
    kinds, decision, names, rows = [], None, [], []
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
                rest = rest.strip()
                if decision is None:
                    decision = rest
                    continue
                names.append(name.strip())
                if rest.startswith("["):
                    kinds.append("nominal")
                elif rest.replace(" ", "") == "(omitt)":
                    kinds.append("omitt")
                else:
                    kinds.append("numeric")
            elif section == "examples":
                rows.append([v.strip() for v in line.split(",")])
    target = names.index(decision)
    columns = []
    for a, kind in enumerate(kinds):
        if a == target or kind == "omitt":
            continue
        column = [r[a] for r in rows]
        if kind == "numeric":
            columns.append(_span(np.array([_number(v) for v in column])))
            continue
        values = {v: i for i, v in enumerate(sorted(set(column)))}
        codes = np.array([values[v] for v in column])
        if nominal == "codes":
            columns.append(_span(codes.astype(float)))
            continue
        hot = np.zeros((len(rows), len(values)))
        hot[np.arange(len(rows)), codes] = 1 / math.sqrt(2)
        columns.extend(hot.T)
    return np.column_stack(columns), np.array([r[target] for r in rows])


class Folds:
    """The (training rows, test rows) of each fold, as index arrays, made
    one at a time; scikit-learn takes it as its cv."""

    def __init__(self, count, method):
        self.count, self.method = count, method

    def get_n_splits(self, *args):
        return self.count if self.method == "loo" else 10

    def split(self, *args):
        every = np.arange(self.count)
        if self.method == "loo":
            for i in range(self.count):
                yield np.delete(every, i), every[i : i + 1]
            return
        start = 0
        for k in range(10):
            size = self.count // 10 + (1 if k < self.count % 10 else 0)
            yield (np.concatenate([every[:start], every[start + size :]]),
                   every[start : start + size])
            start += size


def _number(text):
    try:
        return float(text)
    except ValueError:
        return 0.0


def _span(column):
    low, high = column.min(), column.max()
    return (column - low) / (high - low if high > low else 1.0)
