#!/bin/sh
# Times the 100-record fill of a fresh result table: runs the driver program
# RUNS times (10 by default), each in a fresh state directory, and prints the
# median of the fill's own time and of the whole start (open, create, fill).
# usage: time_result_fill.sh <path to result_table_driver> [RUNS]
set -eu
driver=$1
runs=${2:-10}
fills=""
starts=""
i=0
while [ "$i" -lt "$runs" ]; do
    state=$(mktemp -d)
    begin=$(date +%s%N)
    fill=$(XDG_STATE_HOME=$state "$driver" fill | sed -n 's/^fill-us //p')
    end=$(date +%s%N)
    rm -rf "$state"
    fills="$fills $fill"
    starts="$starts $(( (end - begin) / 1000 ))"
    i=$((i + 1))
done
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "fill of 100 records: median $(median "$fills") us over $runs runs (each:$fills)"
echo "whole start:         median $(median "$starts") us over $runs runs"
