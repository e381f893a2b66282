#!/usr/bin/python3
"""Times westgard-judge on a CSV file of a million records against a plain
CSV judge (plain-csv-judge: memchr, from_chars, the same series judge, the
same output bytes), and reports the ratio.

usage: judge/benchmarks/time_csv_judge.py [--build build/bench] [--runs 9] [--records 1000000]

Run after `make bench` (or a Release build with -DWESTGARD_BUILD_BENCHMARKS=ON).
Both programs write to /dev/null; their outputs are first compared byte for
byte. They run in turn in each round (timing.py); each round's ratio is
taken and the median of the ratios reported.
"""
import argparse
import hashlib
import os
import random
import subprocess
import sys
import tempfile

from timing import describe_ratio, load_average, print_medians, require_tools, round_ratios, rounds


def write_csv(path, records):
    """Item,When,Value lines around 140 with an SD of 2, one decimal, every 97th value empty."""
    generator = random.Random(20261218)
    with open(path, "w") as out:
        out.write("Item,When,Value\n")
        lines = []
        for item in range(1, records + 1):
            value = "" if item % 97 == 0 else "%.1f" % generator.gauss(140, 2)
            lines.append("%d,2026-%02d-%02d %02d:%02d:00,%s\n" % (item, 1 + item % 12, 1 + item % 28, item % 24, item % 60, value))
            if len(lines) == 10000:
                out.write("".join(lines))
                lines = []
        out.write("".join(lines))


def digest(command):
    result = subprocess.run(command, capture_output=True, check=False)
    return hashlib.sha256(result.stdout).hexdigest(), len(result.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--records", type=int, default=1000000)
    args = parser.parse_args()

    judge = os.path.join(args.build, "judge", "westgard-judge")
    plain = os.path.join(args.build, "judge", "benchmarks", "plain-csv-judge")
    require_tools(judge, plain)

    with tempfile.TemporaryDirectory(prefix="westgard-csv-timing-") as work:
        csv = os.path.join(work, "values.csv")
        write_csv(csv, args.records)
        commands = {
            "westgard-judge": [judge, "--mean", "140", "--sd", "2", csv],
            "plain-csv-judge": [plain, csv, "140", "2"],
        }
        digests = {name: digest(command) for name, command in commands.items()}
        if len(set(digests.values())) != 1:
            sys.exit("the outputs differ: %s" % digests)

        measured = rounds(commands, args.runs, accept=lambda m: m.status in (0, 1))
        print("%d records (%d bytes of CSV, %d bytes out), %d rounds, %s; medians:"
              % (args.records, os.path.getsize(csv), digests["westgard-judge"][1], args.runs, load_average()))
        print_medians(measured, args.records, width=16)
        print("  westgard-judge / plain-csv-judge: %s" % describe_ratio(round_ratios(measured, "westgard-judge", "plain-csv-judge")))


if __name__ == "__main__":
    main()
