#!/bin/sh
# Opening a table of a million records: the time of the read and the peak
# resident memory of TTable's open against a plain sqlite3_step reader of the
# same file, each in a fresh process, alternating. Prints the medians and the
# ratios of the medians.
#   tools/measure-table-open.sh [BENCH_BUILD_DIR] [RUNS] [RECORDS]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
runs=${2:-9}
records=${3:-1000000}
probe=$build/platform/data/benchmarks/table_open_probe
[ -x "$probe" ] || { echo "build the benchmarks first: $probe is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$probe" write "$work" "$records"
for i in $(seq "$runs"); do
    printf 'table %s\n' "$("$probe" table "$work")" >> "$work/times"
    printf 'plain %s\n' "$("$probe" plain "$work")" >> "$work/times"
done

median() { grep "^$1 " "$work/times" | cut -d' ' -f"$2" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
tt=$(median table 2); tm=$(median table 3)
pt=$(median plain 2); pm=$(median plain 3)
echo "runs: $runs, records: $records, file: $(du -k "$work/Big.db" | cut -f1) KiB"
echo "TTable open:   median $tt ms, peak $tm KiB"
echo "plain reader:  median $pt ms, peak $pm KiB"
echo "ratio time: $(awk "BEGIN { printf \"%.2f\", $tt / $pt }")  ratio peak memory: $(awk "BEGIN { printf \"%.2f\", $tm / $pm }")"
