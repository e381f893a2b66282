#!/usr/bin/python3
"""Times westgard-judge end to end on a table of a million records, CSV to
/dev/null (the component's definitions, and the published series form),
against a plain sqlite3_step loop over the same column
(plain-column-read) and a vectorised numpy judge (numpy_judge.py), times
--verify (the structure check before judging) against the same run, and
reports the peak memory of westgard-judge on 1M and 10M records.

usage: judge/benchmarks/time_judge.py [--build build/bench] [--runs 7] [--records 1000000] [--big 10000000]

Run after `make bench` (or a Release build with -DWESTGARD_BUILD_BENCHMARKS=ON).
The programs run in turn in each round (timing.py); the ratios are taken
within a round and their medians reported.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

from timing import describe_ratio, load_average, print_medians, require_tools, round_ratios, rounds, run

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--records", type=int, default=1000000)
    parser.add_argument("--big", type=int, default=10000000, help="records of the table for the second memory figure; 0 skips it")
    args = parser.parse_args()

    judge = os.path.join(args.build, "judge", "westgard-judge")
    plain = os.path.join(args.build, "judge", "benchmarks", "plain-column-read")
    writer = os.path.join(args.build, "judge", "benchmarks", "write-control-table")
    require_tools(judge, plain, writer)

    with tempfile.TemporaryDirectory(prefix="westgard-judge-timing-") as work:
        table = os.path.join(work, "Result.db")
        subprocess.run([writer, table, str(args.records)], check=True)
        commands = {
            "westgard-judge": [judge, "--definitions", "component", "--mean", "140", "--sd", "2", table],
            "judge, published": [judge, "--mean", "140", "--sd", "2", table],
            "judge --verify": [judge, "--definitions", "component", "--verify", "--mean", "140", "--sd", "2", table],
            "plain sqlite3_step": [plain, table, "Result", "Value", "Item"],
            "plain, no mutex": [plain, "--no-mutex", table, "Result", "Value", "Item"],
            "numpy": ["/usr/bin/python3", os.path.join(HERE, "numpy_judge.py"), table, "Result", "Value", "Item", "140", "2"],
        }

        # The numpy judge must find what westgard-judge finds.
        summary = run(commands["westgard-judge"]).stderr
        numpy_out = subprocess.run(commands["numpy"], check=True, capture_output=True, text=True).stdout
        judge_counts = re.findall(r"(\d) \([^)]*\) (\d+)", summary)
        numpy_counts = re.findall(r"(\d):(\d+)", numpy_out)
        if judge_counts != numpy_counts:
            sys.exit("the numpy judge disagrees:\n%s\n%s" % (summary, numpy_out))

        measured = rounds(commands, args.runs, accept=lambda m: m.status in (0, 1))
        ratio = lambda a, b: statistics.median(round_ratios(measured, a, b))
        print("%d records, %d rounds, %s; medians:" % (args.records, args.runs, load_average()))
        print_medians(measured, args.records)
        print("  westgard-judge / plain sqlite3_step: %s" % describe_ratio(round_ratios(measured, "westgard-judge", "plain sqlite3_step")))
        print("  westgard-judge / plain, no mutex:    %.2f" % ratio("westgard-judge", "plain, no mutex"))
        print("  numpy / westgard-judge:              %.2f" % ratio("numpy", "westgard-judge"))
        print("  published series form / plain:       %s" % describe_ratio(round_ratios(measured, "judge, published", "plain sqlite3_step")))
        print("  --verify / westgard-judge:           %.2f (the cost of the structure check)" % ratio("judge --verify", "westgard-judge"))
        print("  peak RSS of westgard-judge, %d records: %d KiB" % (args.records, statistics.median(m.peak_kib for m in measured["westgard-judge"])))

        if args.big:
            os.remove(table)
            subprocess.run([writer, table, str(args.big)], check=True)
            big = run([judge, "--mean", "140", "--sd", "2", table])
            print("  peak RSS of westgard-judge, %d records: %d KiB (%.1f s)" % (args.big, big.peak_kib, big.seconds))


if __name__ == "__main__":
    main()
