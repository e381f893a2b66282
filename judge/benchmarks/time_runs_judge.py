#!/usr/bin/python3
"""Times westgard-judge's run mode on a table of a million results (500,000
runs of two levels) against a plain sqlite3_step loop reading the same three
columns (plain-runs-read), and the same runs from a CSV file.

usage: judge/benchmarks/time_runs_judge.py [--build build/bench] [--runs 7] [--runs-count 500000]

Run after `make bench` (or a Release build with -DWESTGARD_BUILD_BENCHMARKS=ON).
The programs run in turn in each round (timing.py); each round's ratio is
taken and the median of the ratios reported.
"""
import argparse
import os
import random
import sqlite3
import statistics
import tempfile

from timing import describe_ratio, load_average, print_medians, require_tools, round_ratios, rounds, run


def works(command):
    """Whether command judges (exit 0 or 1); says why not otherwise."""
    result = run(command)
    if result.status not in (0, 1):
        print("  skipped %s: %s" % (command[-1], result.stderr.strip()))
    return result.status in (0, 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--runs-count", type=int, default=500000)
    args = parser.parse_args()

    judge = os.path.join(args.build, "judge", "westgard-judge")
    plain = os.path.join(args.build, "judge", "benchmarks", "plain-runs-read")
    require_tools(judge, plain)

    with tempfile.TemporaryDirectory(prefix="westgard-runs-timing-") as work:
        table = os.path.join(work, "qc.db")
        csv = os.path.join(work, "qc.csv")
        targets = os.path.join(work, "targets.csv")
        with open(targets, "w") as out:
            out.write("level,mean,sd\n1,100,3\n2,300,7\n")
        generator = random.Random(20261218)
        rows = []
        for number in range(1, args.runs_count + 1):
            rows.append((2 * number - 1, number, 1, round(generator.gauss(100, 3), 1)))
            rows.append((2 * number, number, 2, round(generator.gauss(300, 7), 1)))
        db = sqlite3.connect(table)
        db.execute("CREATE TABLE Glucose (Item INTEGER PRIMARY KEY, Run INTEGER, Level INTEGER, Value REAL)")
        db.executemany("INSERT INTO Glucose VALUES (?, ?, ?, ?)", rows)
        db.commit()
        db.close()
        with open(csv, "w") as out:
            out.write("Item,Run,Level,Value\n")
            out.writelines("%d,%d,%d,%s\n" % row for row in rows)

        run_options = ["--run", "Run", "--level", "Level", "--targets", targets]
        commands = {
            "westgard-judge, SQLite": [judge] + run_options + [table],
            "plain-runs-read": [plain, table, "Glucose", "Run", "Level", "Value", "Item"],
            "westgard-judge, CSV": [judge] + run_options + [csv],
        }
        if not works(commands["westgard-judge, SQLite"]):
            del commands["westgard-judge, SQLite"]
        measured = rounds(commands, args.runs, accept=lambda m: m.status in (0, 1))
        print("%d results in %d runs of two levels, %d rounds, %s; medians:" % (2 * args.runs_count, args.runs_count, args.runs, load_average()))
        print_medians(measured, width=24)
        if "westgard-judge, SQLite" in measured:
            print("  run mode, SQLite / plain-runs-read: %s" % describe_ratio(round_ratios(measured, "westgard-judge, SQLite", "plain-runs-read")))
        print("  run mode, CSV / plain-runs-read:    %.2f" % statistics.median(round_ratios(measured, "westgard-judge, CSV", "plain-runs-read")))


if __name__ == "__main__":
    main()
