#!/usr/bin/env python3
"""Writes a generated data set for the benchmarks: examples in classes, each
class drawn around a centre of its own, so that it can be learned.
Deterministic (fixed seed). By default 50,000 examples with 20 numeric and 5
nominal attributes of 4 values in 10 classes: the benchmark's W7.

Usage: generate.py <output file> [examples] [--numeric N] [--nominal M]
                   [--values V] [--classes C] [--spread S] [--same P]
       generate.py <output file> [examples] --distinct [--classes C]

--values is the number of values of each nominal attribute (at most 26);
--spread the standard deviation of the numbers around their class centre
(12 by default; centres lie in 0..100, so a spread of 50 or more makes the
classes overlap as in noisy data).
With --numeric 0 --nominal 180 --values 3 the set is like a DNA sequence
data set: many nominal attributes of few values, where no tree over the
numbers helps.
--same P makes that share of the examples (0 to 1, chosen at random) copies
of one row, each with a class of its own drawn at random: exact ties.
--distinct writes one nominal attribute that takes a value of its own in
every example, so that every example ties with every other (classes drawn
at random).
"""
import argparse
import random
import string


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("count", nargs="?", type=int, default=50000)
    parser.add_argument("--numeric", type=int, default=20)
    parser.add_argument("--nominal", type=int, default=5)
    parser.add_argument("--values", type=int, default=4)
    parser.add_argument("--classes", type=int, default=10)
    parser.add_argument("--spread", type=float, default=12.0)
    parser.add_argument("--same", type=float, default=0.0)
    parser.add_argument("--distinct", action="store_true")
    args = parser.parse_args()
    if not 0.0 <= args.same <= 1.0:
        parser.error("--same takes 0 to 1")
    if args.distinct:
        distinct(args)
        return
    if not 1 <= args.values <= 26:
        parser.error("--values takes 1 to 26")
    letters = string.ascii_lowercase[: args.values]
    rng = random.Random(20261222)
    classes = args.classes
    centres = [[rng.uniform(0, 100) for _ in range(args.numeric)]
               for _ in range(classes)]
    favourite = [[rng.randrange(args.values) for _ in range(args.nominal)]
                 for _ in range(classes)]
    with open(args.out, "w") as f:
        f.write(f"! generated: {classes} classes around centres of their own\n")
        f.write("**ATTRIBUTES\ndecision: class\n")
        for a in range(args.numeric):
            f.write(f"x{a}: (continuous)\n")
        for a in range(args.nominal):
            f.write(f"k{a}: [" + ", ".join(letters) + "]\n")
        f.write("class: [" + ", ".join(f"c{c}" for c in range(classes)) + "]\n")
        f.write("**EXAMPLES\n")
        same = None
        for _ in range(args.count):
            c = rng.randrange(classes)
            if args.same > 0 and rng.random() < args.same:
                if same is None:
                    same = one_row(rng, args, centres, favourite, letters, c)
                f.write(", ".join(same + [f"c{c}"]) + "\n")
                continue
            values = one_row(rng, args, centres, favourite, letters, c)
            values.append(f"c{c}")
            f.write(", ".join(values) + "\n")


def one_row(rng, args, centres, favourite, letters, c):
    values = [f"{rng.gauss(centres[c][a], args.spread):.2f}"
              for a in range(args.numeric)]
    for a in range(args.nominal):
        v = (favourite[c][a] if rng.random() < 0.6
             else rng.randrange(args.values))
        values.append(letters[v])
    return values


def distinct(args):
    rng = random.Random(20261222)
    with open(args.out, "w") as f:
        f.write("! generated: one nominal attribute, a value of its own each\n")
        f.write("**ATTRIBUTES\ndecision: class\n")
        f.write("v: [" + ", ".join(f"v{i}" for i in range(args.count)) + "]\n")
        f.write("class: [" + ", ".join(f"c{c}" for c in range(args.classes))
                + "]\n")
        f.write("**EXAMPLES\n")
        for i in range(args.count):
            f.write(f"v{i}, c{rng.randrange(args.classes)}\n")


if __name__ == "__main__":
    main()
