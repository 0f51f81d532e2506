#!/usr/bin/env python3
"""Writes the generated data set of the benchmarks: 50,000 examples with 20
numeric and 5 nominal attributes in 10 classes, each class drawn around a
centre of its own, so that it can be learned. Deterministic (fixed seed).

Usage: generate.py <output file> [examples [numeric [nominal]]]
(defaults 50000, 20 and 5; bench/run.sh uses the defaults)
"""
import random
import sys

def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 50000
    numeric = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    nominal = int(sys.argv[4]) if len(sys.argv) > 4 else 5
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
            values = [f"{rng.gauss(centres[c][a], 12.0):.2f}" for a in range(numeric)]
            for a in range(nominal):
                v = favourite[c][a] if rng.random() < 0.6 else rng.randrange(4)
                values.append("abcd"[v])
            values.append(f"c{c}")
            f.write(", ".join(values) + "\n")

if __name__ == "__main__":
    main()
