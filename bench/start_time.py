#!/usr/bin/env python3
"""Times the start of a run: runs the command, samples its processor time
every 10 ms and prints "start S lines L total T": S the wall seconds until
it first keeps more than one and a half cores busy over 50 ms (the end of
the one-threaded reading and coding), L the seconds until its standard
output first holds the line given by --line (qen's console report of the
end of the bounds pass, with console on in the configuration), T the wall
seconds of the whole run. "-" where it never happened.

Usage: start_time.py [--line TEXT] -- command...
"""
import argparse
import os
import subprocess
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--line", default="Rozpoczynam testowanie")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    tick = os.sysconf("SC_CLK_TCK")
    begin = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    seen = {}

    def watch():
        for line in child.stdout:
            if args.line in line and "line" not in seen:
                seen["line"] = time.perf_counter() - begin

    reader = threading.Thread(target=watch)
    reader.start()
    samples = []  # (wall, cpu seconds)
    start = None
    while child.poll() is None:
        try:
            with open(f"/proc/{child.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            cpu = (int(fields[11]) + int(fields[12])) / tick
        except (OSError, IndexError):
            break
        now = time.perf_counter() - begin
        samples.append((now, cpu))
        if start is None:
            old = [s for s in samples if s[0] <= now - 0.05]
            if old and (cpu - old[-1][1]) / (now - old[-1][0]) > 1.5:
                start = old[-1][0]
        time.sleep(0.01)
    child.wait()
    reader.join()
    total = time.perf_counter() - begin
    show = lambda v: "-" if v is None else f"{v:.2f}"
    print(f"start {show(start)} lines {show(seen.get('line'))} total {total:.2f}")
    sys.exit(child.returncode)


if __name__ == "__main__":
    main()
