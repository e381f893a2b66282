# Sourced by the timing scripts: one whole run of a command timed, and the
# median of the figures a script wrote to $work/times as lines "NAME ms".

# Milliseconds of one whole run of the command given; its output is dropped,
# and an exit status of 1 (a rejected run, a row on hold) counts as a run.
elapsed() {
    start=$(date +%s%N)
    "$@" > /dev/null || [ $? -eq 1 ]
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 ))" | awk '{ printf "%.1f\n", $1 / 1000 }'
}

# The median of the figures named $1 in $work/times.
median() { grep "^$1 " "$work/times" | cut -d' ' -f2 | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# $1 over $2, to two places: the ratio of two medians.
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
