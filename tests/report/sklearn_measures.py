#!/usr/bin/env python3
"""Checks qen-report's measures against scikit-learn's.

Usage: sklearn_measures.py PREDICTIONS CSV SPLITS TEXT

PREDICTIONS is a predictions file, CSV, SPLITS and TEXT are what qen-report
wrote for its result file with --csv, --splits and on standard output. From
the predictions alone this computes, per evaluation and per split,
balanced_accuracy_score, cohen_kappa_score, precision_recall_fscore_support
(zero_division=0), confusion_matrix and the score of
DummyClassifier(strategy="most_frequent") fitted on the training part of
each split (every example of the data set that the split does not test), and
compares them with the report's figures. Exits 0 when all agree, 1 with the
differences, 77 when scikit-learn is missing.
"""

import csv
import math
import sys
import warnings

try:
    import numpy as np
    from sklearn.dummy import DummyClassifier
    from sklearn.metrics import (balanced_accuracy_score, cohen_kappa_score,
                                 confusion_matrix,
                                 precision_recall_fscore_support)
except ImportError:
    print("scikit-learn is not installed (Debian: python3-sklearn)")
    sys.exit(77)

warnings.simplefilter("ignore")
UNDECIDED = "\0"  # no class holds a strict majority
problems = []


def read_csv(path):
    # Latin-1 keeps every byte as one character: sorting is byte order.
    with open(path, newline="", encoding="latin-1") as f:
        return list(csv.DictReader(f))


def close(ours, theirs, places, what):
    if theirs is None or (isinstance(theirs, float) and math.isnan(theirs)):
        if ours != "":
            problems.append("%s: qen-report %s, scikit-learn undefined" %
                            (what, ours))
        return
    if ours == "" or abs(float(ours) - theirs) > 0.5 * 10**-places + 1e-9:
        problems.append("%s: qen-report '%s', scikit-learn %.*f" %
                        (what, ours, places + 2, theirs))


def measures(y_true, y_pred):
    classes = sorted((set(y_true) | set(y_pred)) - {UNDECIDED})
    precision, recall, f1, support = precision_recall_fscore_support(
        y_true, y_pred, labels=classes, zero_division=0)
    return {
        "classes": classes,
        "balanced": 100 * balanced_accuracy_score(y_true, y_pred),
        "kappa": cohen_kappa_score(y_true, y_pred),
        "precision": 100 * precision,
        "recall": 100 * recall,
        "f1": 100 * f1,
        "macro_f1": 100 * float(np.mean(f1)),
        "support": support,
        "confusion": confusion_matrix(y_true, y_pred,
                                      labels=classes + [UNDECIDED]),
        "undecided": y_pred.count(UNDECIDED),
    }


def main():
    predictions_path, csv_path, splits_path, text_path = sys.argv[1:5]
    # The evaluations in file order, each with its splits in order.
    evaluations = []
    for row in read_csv(predictions_path):
        key = (row["algorytm"], row["podobienstwo"], row["metoda"])
        if not evaluations or evaluations[-1]["key"] != key or (
                row["podzial"] != evaluations[-1]["splits"][-1]["number"]
                and row["podzial"] in evaluations[-1]["numbers"]):
            evaluations.append({"key": key, "splits": [], "numbers": set()})
        e = evaluations[-1]
        if not e["splits"] or e["splits"][-1]["number"] != row["podzial"]:
            e["splits"].append({"number": row["podzial"], "rows": []})
            e["numbers"].add(row["podzial"])
        e["splits"][-1]["rows"].append(row)
    # The data set's class of each example: from an evaluation that tests
    # every example once.
    data_set = None
    for e in evaluations:
        positions = [int(r["przypadek"]) for s in e["splits"] for r in s["rows"]]
        if len(positions) == len(set(positions)) and \
                sorted(positions) == list(range(1, len(positions) + 1)):
            data_set = {int(r["przypadek"]): r["klasa"]
                        for s in e["splits"] for r in s["rows"]}
            break
    if data_set is None:
        print("no evaluation tests every example once")
        return 1

    table = read_csv(csv_path)
    split_rows = read_csv(splits_path)
    with open(text_path, encoding="latin-1") as f:
        sections = f.read().split("\nMiary: ")[1:]
    if len(table) != len(evaluations) or len(sections) != len(evaluations):
        print("%d evaluations, %d CSV rows, %d measures sections" %
              (len(evaluations), len(table), len(sections)))
        return 1
    next_split = 0
    for e, row, section in zip(evaluations, table, sections):
        name = "%s %s %s" % e["key"]
        if (row["algorytm"], row["podobienstwo"]) != e["key"][:2]:
            problems.append("%s: CSV row of %s %s" %
                            (name, row["algorytm"], row["podobienstwo"]))
            continue
        y_true, y_pred, baselines = [], [], []
        for s in e["splits"]:
            truth = [r["klasa"] for r in s["rows"]]
            given = [r["przewidziana"] or UNDECIDED for r in s["rows"]]
            tested = {int(r["przypadek"]) for r in s["rows"]}
            training = [c for p, c in sorted(data_set.items())
                        if p not in tested]
            dummy = DummyClassifier(strategy="most_frequent")
            dummy.fit(np.zeros((len(training), 1)), training)
            baseline = 100 * dummy.score(np.zeros((len(truth), 1)), truth)
            baselines.append(baseline)
            y_true += truth
            y_pred += given
            m = measures(truth, given)
            split_row = split_rows[next_split]
            next_split += 1
            what = "%s split %s" % (name, s["number"])
            if split_row["podzial"] != s["number"]:
                problems.append("%s: --splits row of split %s" %
                                (what, split_row["podzial"]))
                continue
            close(split_row["klasa_wiekszosciowa"], baseline, 2,
                  what + " baseline")
            close(split_row["zbalansowana_dokladnosc"], m["balanced"], 2,
                  what + " balanced accuracy")
            close(split_row["makro_f1"], m["macro_f1"], 2, what + " macro F1")
            close(split_row["kappa"], m["kappa"], 4, what + " kappa")
            if split_row["nierozstrzygniete"] != str(m["undecided"]):
                problems.append("%s undecided: %s, not %d" %
                                (what, split_row["nierozstrzygniete"],
                                 m["undecided"]))
        m = measures(y_true, y_pred)
        close(row["klasa_wiekszosciowa"], float(np.mean(baselines)), 2,
              name + " baseline")
        close(row["zbalansowana_dokladnosc"], m["balanced"], 2,
              name + " balanced accuracy")
        close(row["makro_f1"], m["macro_f1"], 2, name + " macro F1")
        close(row["kappa"], m["kappa"], 4, name + " kappa")
        if row["nierozstrzygniete"] != str(m["undecided"]):
            problems.append("%s undecided: %s, not %d" %
                            (name, row["nierozstrzygniete"], m["undecided"]))
        # The per-class table of the text: class, support, recall,
        # precision, F1, "|", the confusion row with the undecided last.
        lines = section.split("\n")
        class_lines = [l.split() for l in lines[3:3 + len(m["classes"])]]
        for c, cells in enumerate(class_lines):
            what = "%s class %s" % (name, m["classes"][c])
            # The text shortens a long class name to its start and "...".
            shown = cells[0]
            fits = shown == m["classes"][c] or (
                shown.endswith("...") and m["classes"][c].startswith(shown[:-3]))
            if not fits or cells[5] != "|":
                problems.append("%s: text row %s" % (what, " ".join(cells)))
                continue
            if int(cells[1]) != m["support"][c]:
                problems.append("%s support %s, not %d" %
                                (what, cells[1], m["support"][c]))
            close(cells[2], m["recall"][c], 2, what + " recall")
            close(cells[3], m["precision"][c], 2, what + " precision")
            close(cells[4], m["f1"][c], 2, what + " F1")
            confusion = [int(x) for x in cells[6:]]
            if confusion != list(m["confusion"][c]):
                problems.append("%s confusion %s, not %s" %
                                (what, confusion, list(m["confusion"][c])))
    if next_split != len(split_rows):
        problems.append("%d --splits rows, %d splits" %
                        (len(split_rows), next_split))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
