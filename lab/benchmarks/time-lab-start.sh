#!/bin/sh
# How long westgard-lab takes, as a whole process under Xvfb, from its start
# to the painted window on an analyte with ten years of daily runs at three
# levels, against a bare Qt window that reads the same results with one plain
# query and paints them as one chart; and how long westgard-store runs takes,
# from its start to its last line, against the sqlite3 shell printing the same
# columns. Each pair is measured alternately; prints the medians and their ratios.
#   lab/benchmarks/time-lab-start.sh [BUILD_DIR] [RUNS]
# BUILD_DIR is a Release build with -DWESTGARD_BUILD_BENCHMARKS=ON (default build/bench).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tools/timing.sh"
build=${1:-$root/build/bench}
runs=${2:-21}
store=$build/storetool/westgard-store
lab=$build/lab/westgard-lab
sample=$build/lab/lab_sample_store
for program in "$store" "$lab" "$sample"; do
    [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$("$sample" years "$work/qc.db" 10 3)
flags="-std=c++20 -O2 -fPIC"
g++ $flags -I"$root/testing" "$root/tools/window-probe.cpp" "$root/testing/XWindowProbe.cpp" -lX11 -lXtst -o "$work/window-probe"
g++ $flags "$root/tools/bare-chart-window.cpp" $(pkg-config --cflags --libs Qt6Widgets sqlite3) -o "$work/bare-chart-window"
plain="SELECT r.name, r.run_time, i.name, l.number, r.operator, r.verdict, r.rules, d.kind FROM run r JOIN analyte a ON a.id = r.analyte_id
JOIN instrument i ON i.id = r.instrument_id JOIN lot l ON l.id = r.lot_id LEFT JOIN disposition d ON d.id = r.disposition_id
WHERE a.name = 'Glucose' ORDER BY r.run_time, r.id;"

for i in $(seq "$runs"); do
    printf 'runs %s\n' "$(elapsed "$store" runs "$file" --analyte Glucose)"
    printf 'query %s\n' "$(elapsed sqlite3 -csv "$file" "$plain")"
done > "$work/times"

mkdir -m 700 "$work/runtime"
cat > "$work/measure.sh" <<INNER
#!/bin/sh
set -eu
export XDG_RUNTIME_DIR=$work/runtime
for i in \$(seq $runs); do
    printf 'lab %s\n' "\$(XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb $work/window-probe startup 'Glucose - qc.db - Westgard Lab' $lab $file)"
    printf 'bare %s\n' "\$(QT_QPA_PLATFORM=xcb $work/window-probe startup 'Bare Chart' $work/bare-chart-window $file Glucose)"
done
INNER
"$root/tools/with-xvfb.sh" sh "$work/measure.sh" >> "$work/times"

r=$(median runs)
q=$(median query)
l=$(median lab)
b=$(median bare)
echo "runs: $runs"
echo "westgard-store runs: median $r ms"
echo "sqlite3 shell, the same columns: median $q ms"
echo "ratio: $(ratio $r $q)"
echo "westgard-lab to its painted window: median $l ms"
echo "bare Qt window with one chart of the same results: median $b ms"
echo "ratio: $(ratio $l $b)"
