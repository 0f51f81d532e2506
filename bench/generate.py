#!/usr/bin/env python3
"""Writes the generated data set of the benchmarks: 50,000 examples with 20
numeric and 5 nominal attributes in 10 classes, each class drawn around a
centre of its own, so that it can be learned. Deterministic (fixed seed).

Usage: generate.py [--numeric N] [--nominal M] [--spread S] <output file> [examples]
(default 20 numeric and 5 nominal attributes, each value drawn with the
standard deviation 12 around its class centre)
"""
import argparse
import random

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--numeric", type=int, default=20)
    parser.add_argument("--nominal", type=int, default=5)
    parser.add_argument("--spread", type=float, default=12.0)
    parser.add_argument("out")
    parser.add_argument("count", type=int, nargs="?", default=50000)
    args = parser.parse_args()
    out, count = args.out, args.count
    numeric, nominal = args.numeric, args.nominal
    rng = random.Random(20261222)
    classes = 10
    centres = [[rng.uniform(0, 100) for _ in range(numeric)] for _ in range(classes)]
    favourite = [[rng.randrange(4) for _ in range(nominal)] for _ in range(classes)]
    with open(out, "w") as f:
        f.write("! generated: 10 classes around centres of their own\n")
        f.write("**ATTRIBUTES\ndecision: class\n")
        for a in range(numeric):
            f.write(f"x{a}: (continuous)\n")
        for a in range(nominal):
            f.write(f"k{a}: [a, b, c, d]\n")
        f.write("class: [" + ", ".join(f"c{c}" for c in range(classes)) + "]\n")
        f.write("**EXAMPLES\n")
        for _ in range(count):
            c = rng.randrange(classes)
            values = [f"{rng.gauss(centres[c][a], args.spread):.2f}" for a in range(numeric)]
            for a in range(nominal):
                v = favourite[c][a] if rng.random() < 0.6 else rng.randrange(4)
                values.append("abcd"[v])
            values.append(f"c{c}")
            f.write(", ".join(values) + "\n")

if __name__ == "__main__":
    main()
