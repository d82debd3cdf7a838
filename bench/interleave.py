#!/usr/bin/env python3
"""Times commands side by side, their runs interleaved (A B C A B C ...), so
that a busy spell of the machine falls on each of them alike; a command's
prepare step runs before each of its runs and is not timed.

Usage: interleave.py --runs N [--warmup W] NAME PREPARE COMMAND [NAME PREPARE COMMAND]...
Prints one line per command: NAME MEDIAN MIN MAX (seconds), and exits 1
when a command or its prepare step fails.
"""
import argparse
import statistics
import subprocess
import sys
import time


def run(shell, quiet=True):
    out = subprocess.DEVNULL if quiet else None
    return subprocess.run(["bash", "-c", shell], stdout=out).returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--warmup", type=int, default=0)
    parser.add_argument("triples", nargs="+")
    args = parser.parse_args()
    if len(args.triples) % 3:
        parser.error("commands come as NAME PREPARE COMMAND")
    commands = [args.triples[k : k + 3] for k in range(0, len(args.triples), 3)]
    times = {name: [] for name, _, _ in commands}
    for round_number in range(args.warmup + args.runs):
        for name, prepare, command in commands:
            if prepare and run(prepare) != 0:
                print(f"interleave.py: the prepare step of {name} failed", file=sys.stderr)
                return 1
            start = time.monotonic()
            if run(command) != 0:
                print(f"interleave.py: {name} failed: {command}", file=sys.stderr)
                return 1
            if round_number >= args.warmup:
                times[name].append(time.monotonic() - start)
    for name, values in times.items():
        print(name, statistics.median(values), min(values), max(values))
    return 0


if __name__ == "__main__":
    sys.exit(main())
