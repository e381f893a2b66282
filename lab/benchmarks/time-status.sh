#!/bin/sh
# How long a lab's status takes, as whole processes on a store of 100
# analytes on 2 instruments with a year of daily runs each (73,000 runs):
#   - westgard-store status, from start to its last line, against the sqlite3
#     shell printing the last run of each analyte and instrument;
#   - westgard-lab from start to its painted overview, under Xvfb, against a
#     bare Qt window that reads the same last runs and shows them in a table.
# Each pair is measured alternately; prints the medians and their ratios.
#   lab/benchmarks/time-status.sh [BUILD_DIR] [RUNS]
# BUILD_DIR is a Release build with -DWESTGARD_BUILD_BENCHMARKS=ON (default build/bench).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tools/timing.sh"
build=${1:-$root/build/bench}
runs=${2:-15}
store=$build/storetool/westgard-store
lab=$build/lab/westgard-lab
sample=$build/lab/lab_sample_store
for program in "$store" "$lab" "$sample"; do
    [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$("$sample" lab "$work/qc.db" 100 2)
flags="-std=c++20 -O2 -fPIC"
g++ $flags -I"$root/testing" "$root/tools/window-probe.cpp" "$root/testing/XWindowProbe.cpp" -lX11 -lXtst -o "$work/window-probe"
g++ $flags "$root/tools/bare-status-window.cpp" $(pkg-config --cflags --libs Qt6Widgets sqlite3) -o "$work/bare-status-window"
plain="SELECT a.name, i.name, l.number, r.name, max(r.run_time), r.verdict FROM run r JOIN analyte a ON a.id = r.analyte_id
JOIN instrument i ON i.id = r.instrument_id JOIN lot l ON l.id = r.lot_id GROUP BY r.analyte_id, r.instrument_id ORDER BY a.name, i.name;"

"$store" status "$file" > "$work/status.csv" || [ $? -eq 1 ]
echo "status rows: $(( $(wc -l < "$work/status.csv") - 1 ))"
for i in $(seq "$runs"); do
    printf 'status %s\n' "$(elapsed "$store" status "$file")"
    printf 'query %s\n' "$(elapsed sqlite3 -csv "$file" "$plain")"
done > "$work/times"

mkdir -m 700 "$work/runtime"
cat > "$work/measure.sh" <<INNER
#!/bin/sh
set -eu
export XDG_RUNTIME_DIR=$work/runtime
for i in \$(seq $runs); do
    printf 'overview %s\n' "\$(XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb $work/window-probe startup 'Overview - qc.db - Westgard Lab' $lab $file)"
    printf 'bare %s\n' "\$(QT_QPA_PLATFORM=xcb $work/window-probe startup 'Bare Status' $work/bare-status-window $file)"
done
INNER
"$root/tools/with-xvfb.sh" sh "$work/measure.sh" >> "$work/times"

s=$(median status)
q=$(median query)
o=$(median overview)
b=$(median bare)
echo "runs: $runs"
echo "westgard-store status: median $s ms (goal: 100 ms)"
echo "sqlite3 shell, last run of each analyte and instrument: median $q ms"
echo "ratio: $(ratio $s $q)"
echo "westgard-lab to its painted overview: median $o ms (goal: 300 ms)"
echo "bare Qt window with the same last runs in a table: median $b ms"
echo "ratio: $(ratio $o $b)"
