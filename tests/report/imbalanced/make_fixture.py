# Writes the imbalanced fixture of this directory (run it here): a
# synthetic result file with detail lines and its predictions file, 100
# examples, 94 of class "maj" and 6 of "min", four evaluations per
# similarity function, with ties across classes (undecided rows), and the
# data file. The checks do not depend on how the rows were drawn: qen-report
# and scikit-learn read the same rows.
import random, statistics
N = 100
minority = {5, 23, 41, 58, 77, 96}
cls = {p: ("min" if p in minority else "maj") for p in range(1, N + 1)}
rng = random.Random(20)

def predict(truth, skill):
    r = rng.random()
    if r < skill["undecided"]:
        return ""
    if truth == "maj":
        return "maj" if r < skill["maj_right"] else "min"
    return "min" if r < skill["min_right"] else "maj"

evaluations = [  # learner, method line, percent, splits as (number, positions)
    (1, "3 razy podzial losowy ", 70, [(n, sorted(rng.sample(range(1, N + 1), 30))) for n in (1, 2, 3)]),
    (1, "10-fold cross validation", None, [(10 - f, list(range(10 * f + 1, 10 * f + 11))) for f in range(10)]),
    (1, "leaving one out", None, [(N - p + 1, [p]) for p in range(1, N + 1)]),
    (3, "10-fold cross validation", None, [(10 - f, list(range(10 * f + 1, 10 * f + 11))) for f in range(10)]),
]
skills = [
    {"undecided": 0.07, "maj_right": 0.96, "min_right": 0.3},
    {"undecided": 0.02, "maj_right": 0.85, "min_right": 0.7},
]
out = ["Program QEN - implementacja algorytmow QEN1, QEN2, QEN3 i QEN4", "Wersja 2.0 (beta)", "",
       "Plik zrodlowy: imbalanced.txt", "Plik wynikowy: result.txt", ""]
rows = ["algorytm,podobienstwo,metoda,podzial,przypadek,klasa,przewidziana,poprawna,podobienstwo_max,remis,remis_klas"]
for fs_index, fs in enumerate(("standardowa", "NN")):
    for learner, method, percent, splits in evaluations:
        skill = skills[(learner == 3) ^ fs_index]
        accuracies = []
        for number, positions in splits:
            out.append("Podzial: %d" % number)
            if percent is None:
                out.append("Pozycja:%d - Ilosc:%d" % (positions[0], len(positions)))
            out += ["", "---------testowanie CD-------------"]
            right = 0
            for p in positions:
                truth = cls[p]
                given = predict(truth, skill)
                ok = given == truth
                right += ok
                top = "%f" % rng.choice([0.5, 0.75, 1.0])
                tie = 2 if given == "" else rng.choice([1, 1, 3])
                rows.append("QEN%d,%s,%s,%d,%d,%s,%s,%d,%s,%d,%d" % (
                    learner, fs, method.rstrip(), number, p, truth, given, ok, top, tie,
                    1 if given == "" else 0))
                out.append("S:%s - C:%s WE:%s" % (top, "correct" if ok else "incorrect", truth))
            out += ["---------koniec testowania CD-------------", "", ""]
            accuracy = 100.0 * right / len(positions)
            accuracies.append(accuracy)
            out += ["Dokladnosc klasyfikowania : %.2f" % accuracy, ""]
        examples = N - len(splits[0][1])
        out += ["=" * 48, "WYNIK", "Algorytm : QEN%d" % learner, "Metoda testowania : " + method]
        if percent is not None:
            out.append("Procent przypadkow uczacych : %d" % percent)
        out += ["Ilosc atrybutow : 2", "Ilosc przypadkow w bazie : %d" % N,
                "Ilosc przypadkow uczacych : %d" % examples,
                "Srednia ilosc przypadkow w CD : %.2f" % (examples / 2),
                "Dokladnosc klasyfikowania : %.2f" % statistics.mean(accuracies),
                "Odchylenie standardowe : %.2f" % statistics.stdev(accuracies),
                "=" * 48, "", ""]
open("result.txt", "w").write("\n".join(out) + "\n")
open("result.txt.predictions.csv", "w").write("\n".join(rows) + "\n")
data = ["**ATTRIBUTES", "decision: class", "x: (continuous)", "class: [maj, min]", "**EXAMPLES"]
data += ["%d %s" % (p, cls[p]) for p in range(1, N + 1)]
open("imbalanced.txt", "w").write("\n".join(data) + "\n")
