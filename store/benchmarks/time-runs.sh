#!/bin/sh
# `westgard-store runs` as a user runs it, as a whole process from its start
# to its last line, on an analyte with ten years of daily runs at three levels
# (lab_sample_store years), against two plain peers: the sqlite3 shell printing
# the same columns with one query, and the same shell running SQLite's
# integrity_check of the run table first, as the store checks each table
# before it reads it. Measured alternately, RUNS times each; prints the
# medians and their ratios.
#   store/benchmarks/time-runs.sh [BUILD_DIR] [RUNS]
# BUILD_DIR is a Release build with -DWESTGARD_BUILD_BENCHMARKS=ON (default build/bench).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tools/timing.sh"
build=${1:-$root/build/bench}
runs=${2:-31}
store=$build/storetool/westgard-store
sample=$build/lab/lab_sample_store
for program in "$store" "$sample"; do
    [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$("$sample" years "$work/qc.db" 10 3)
plain="SELECT r.name, r.run_time, i.name, l.number, r.operator, r.verdict, r.rules, d.kind FROM run r JOIN analyte a ON a.id = r.analyte_id
JOIN instrument i ON i.id = r.instrument_id JOIN lot l ON l.id = r.lot_id LEFT JOIN disposition d ON d.id = r.disposition_id
WHERE a.name = 'Glucose' ORDER BY r.run_time, r.id;"
[ "$("$store" runs "$file" --analyte Glucose | wc -l)" -eq "$(( $(sqlite3 -csv "$file" "$plain" | wc -l) + 1 ))" ] \
    || { echo "westgard-store runs and the plain query print different runs" >&2; exit 1; }

for i in $(seq "$runs"); do
    printf 'runs %s\n' "$(elapsed "$store" runs "$file" --analyte Glucose)"
    printf 'query %s\n' "$(elapsed sqlite3 -csv "$file" "$plain")"
    printf 'checked %s\n' "$(elapsed sqlite3 -csv "$file" "PRAGMA integrity_check(run); $plain")"
done > "$work/times"

r=$(median runs)
q=$(median query)
c=$(median checked)
echo "runs: $runs"
echo "westgard-store runs: median $r ms"
echo "sqlite3 shell, the same columns: median $q ms (ratio $(ratio $r $q))"
echo "sqlite3 shell, integrity_check of the run table and the same columns: median $c ms (ratio $(ratio $r $c))"
