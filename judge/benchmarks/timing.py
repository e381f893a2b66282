"""The timing loop of the timed runs of westgard-judge (time_judge.py,
time_csv_judge.py, time_runs_judge.py): whole processes, run in turn in each
round (A B C A B C ...), their output thrown away, and ratios taken within a
round, so that a busy machine slows every command of a round alike.
"""
import os
import statistics
import subprocess
import sys
import time
from typing import NamedTuple


class Measurement(NamedTuple):
    seconds: float  # wall time from the start to the child reaped
    peak_kib: int   # the child's peak resident set
    status: int     # its exit status (negative: the signal that ended it)
    stderr: str


def run(command, stdout=subprocess.DEVNULL):
    """Runs command once; its standard error is kept, its output goes to stdout."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=stdout, stderr=subprocess.PIPE)
    stderr = process.stderr.read()
    process.stderr.close()
    # Reaped here rather than by Popen, for the child's own resource usage.
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return Measurement(seconds, usage.ru_maxrss, process.returncode, stderr.decode(errors="replace"))


def require_tools(*paths):
    """Exits with a message when one of paths is not an executable of the build."""
    for path in paths:
        if not os.access(path, os.X_OK):
            sys.exit("missing %s: build with -DWESTGARD_BUILD_BENCHMARKS=ON first (make bench)" % path)


def rounds(commands, count, accept=lambda measurement: True):
    """Runs each of commands (name: argument list) once a round, in turn, for
    count rounds; returns name: its measurements, one a round. Exits when
    accept refuses a measurement (a command that failed)."""
    measured = {name: [] for name in commands}
    for _ in range(count):
        for name, command in commands.items():
            measurement = run(command)
            if not accept(measurement):
                sys.exit("%s failed (exit %d): %s" % (name, measurement.status, measurement.stderr.strip()))
            measured[name].append(measurement)
    return measured


def median_seconds(measurements):
    return statistics.median(m.seconds for m in measurements)


def round_ratios(measured, numerator, denominator):
    """The ratio of two commands' times in each round."""
    return [a.seconds / b.seconds for a, b in zip(measured[numerator], measured[denominator])]


def print_medians(measured, records=None, width=20):
    """One line per command: its median time, and per record when records is given."""
    for name, measurements in measured.items():
        median = median_seconds(measurements)
        per_record = "  (%5.0f ns per record)" % (median * 1e9 / records) if records else ""
        print("  %-*s %7.1f ms%s" % (width, name, median * 1e3, per_record))


def describe_ratio(ratios):
    """The median of the rounds' ratios, with their range."""
    return "%.2f (median of the rounds' ratios; min %.2f, max %.2f)" % (statistics.median(ratios), min(ratios), max(ratios))


def load_average():
    """The machine's load over the last minute, five and fifteen, for the report."""
    return "load average %.2f, %.2f, %.2f" % os.getloadavg()
