#!/bin/sh
# How much longer westgard-review takes to open a 1M-record QC file, judge it
# and paint grid and chart than the data layer takes to open the same file
# alone. Each run measures both in one process (after one untimed open of
# each, so the file is cached); prints every run, the medians and the median
# of the per-run ratios.
#   review/benchmarks/time-open.sh [BUILD_DIR] [RUNS] [RECORDS]
# BUILD_DIR is a Release build with -DWESTGARD_BUILD_BENCHMARKS=ON (default build/bench).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/bench}
runs=${2:-7}
records=${3:-1000000}
timing=$build/review/benchmarks/review_open_timing
sample=$build/review/review_sample_database
[ -x "$timing" ] || { echo "build the timing program first: $timing is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ -x "$sample" ] || { echo "build the sample writer first: $sample is missing" >&2; exit 1; }
file=$("$sample" big "$work" "$records")
for i in $(seq "$runs"); do
    "$timing" "$file" | tee -a "$work/times"
done
median() { awk -v f="$1" '{ for (i = 1; i < NF; i++) if ($i == f) print $(i + 1) }' "$work/times" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "records: $records, runs: $runs"
echo "data layer open (TTable): median $(median table) ms"
echo "review open, judge and paint: median $(median review) ms"
echo "ratio (per run, median): $(median ratio)"
echo "of which reading the layout and opening the table: median $(median document) ms"
