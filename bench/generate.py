#!/usr/bin/env python3
"""Writes a generated data set for the benchmarks: by default 50,000
examples with 20 numeric and 5 nominal attributes in 10 classes, each class
drawn around a centre of its own, so that it can be learned (the data of
workload W7). Deterministic (fixed seed): the same arguments give the same
file.

Usage: generate.py <output file> [examples] [--numeric N] [--nominal M]

--numeric and --nominal set the number of attributes of each kind (default
20 and 5); the defaults give the W7 data byte for byte.
"""
import argparse
import random


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("count", nargs="?", type=int, default=50000)
    parser.add_argument("--numeric", type=int, default=20)
    parser.add_argument("--nominal", type=int, default=5)
    args = parser.parse_args()
    if args.count < 0 or args.numeric < 0 or args.nominal < 0:
        parser.error("the counts must not be negative")
    numeric, nominal = args.numeric, args.nominal
    rng = random.Random(20261222)
    classes = 10
    centres = [[rng.uniform(0, 100) for _ in range(numeric)]
               for _ in range(classes)]
    favourite = [[rng.randrange(4) for _ in range(nominal)]
                 for _ in range(classes)]
    with open(args.out, "w") as f:
        f.write("! generated: 10 classes around centres of their own\n")
        f.write("**ATTRIBUTES\ndecision: class\n")
        for a in range(numeric):
            f.write(f"x{a}: (continuous)\n")
        for a in range(nominal):
            f.write(f"k{a}: [a, b, c, d]\n")
        f.write("class: [" + ", ".join(f"c{c}" for c in range(classes)) + "]\n")
        f.write("**EXAMPLES\n")
        for _ in range(args.count):
            c = rng.randrange(classes)
            values = [f"{rng.gauss(centres[c][a], 12.0):.2f}"
                      for a in range(numeric)]
            for a in range(nominal):
                v = favourite[c][a] if rng.random() < 0.6 else rng.randrange(4)
                values.append("abcd"[v])
            values.append(f"c{c}")
            f.write(", ".join(values) + "\n")


if __name__ == "__main__":
    main()
