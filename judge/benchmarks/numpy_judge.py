#!/usr/bin/python3
"""The six Westgard rules over a whole table with numpy, for comparison with
westgard-judge: reads the values with Python's sqlite3 module, judges them
with whole-array operations, and prints the failures per rule.

usage: numpy_judge.py FILE TABLE FIELD ORDER MEAN SD [RUN_SIZE]

The limits are long double sums, as in the component; each is replaced by the
nearest double on the side that keeps every comparison with a double value
exact, so the arrays stay float64 and the counts equal westgard-judge's.
"""
import sqlite3
import sys

import numpy as np


def down(limit):
    nearest = np.float64(limit)
    return np.nextafter(nearest, -np.inf) if np.longdouble(nearest) > limit else nearest


def up(limit):
    nearest = np.float64(limit)
    return np.nextafter(nearest, np.inf) if np.longdouble(nearest) < limit else nearest


def main():
    file, table, field, order, mean_text, sd_text = sys.argv[1:7]
    run_size = int(sys.argv[7]) if len(sys.argv) > 7 else 20
    mean, sd = np.longdouble(mean_text), np.longdouble(sd_text)
    quote = lambda name: '"' + name.replace('"', '""') + '"'

    db = sqlite3.connect("file:%s?mode=ro&immutable=1" % file, uri=True)
    rows = db.execute("SELECT ifnull(%s, 0.0) FROM %s ORDER BY %s" % (quote(field), quote(table), quote(order)))
    v = np.fromiter((row[0] for row in rows), dtype=np.float64)
    db.close()

    n = len(v)
    index = np.arange(n)
    above2, below2 = v > down(mean + 2 * sd), v < up(mean - 2 * sd)
    failed = {}
    failed[1] = above2 | below2
    failed[2] = (v > down(mean + 3 * sd)) | (v < up(mean - 3 * sd))
    r3 = np.zeros(n, bool)
    r3[1:] = (above2[1:] & above2[:-1]) | (below2[1:] & below2[:-1])
    failed[3] = r3

    never = -(1 << 40)
    def latest_before(mask):
        latest = np.maximum.accumulate(np.where(mask, index, never))
        return np.concatenate(([never], latest[:-1]))
    run = max(run_size - 1, 0)
    failed[4] = (above2 & (index - latest_before(below2) <= run)) | (below2 & (index - latest_before(above2) <= run))

    def runs_of(mask, length):
        counts = np.concatenate(([0], np.cumsum(mask, dtype=np.int64)))
        result = np.zeros(n, bool)
        if n >= length:
            result[length - 1:] = counts[length:] - counts[:-length] == length
        return result
    within1 = (v >= up(mean - sd)) & (v <= down(mean + sd))
    failed[5] = runs_of(~within1, 5)
    failed[6] = runs_of(v > down(mean), 11) | runs_of(v < up(mean), 11)

    any_failed = np.zeros(n, bool)
    for rule in failed.values():
        any_failed |= rule
    print("records %d failed %d" % (n, int(any_failed.sum())))
    print(" ".join("%d:%d" % (rule, int(failed[rule].sum())) for rule in sorted(failed)))


if __name__ == "__main__":
    main()
