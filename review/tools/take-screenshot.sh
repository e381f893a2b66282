#!/bin/sh
# The documentation's picture of westgard-review: the window on the demo's
# 100 values (written by the demo's own routines), taken under Xvfb.
#   review/tools/take-screenshot.sh [BUILD_DIR] [OUT.png]
# BUILD_DIR is a build with tests on (default build/test); OUT defaults to docs/review-window.png.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/test}
out=${2:-$root/docs/review-window.png}
review=$build/review/westgard-review
sample=$build/review/review_sample_database
for program in "$review" "$sample"; do
    [ -x "$program" ] || { echo "build first: $program is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O1 -fPIC -I"$root/demo/tests" "$root/review/tools/grab-window.cpp" "$root/demo/tests/XWindowProbe.cpp" \
    $(pkg-config --cflags --libs Qt6Gui) -lX11 -lXtst -o "$work/grab-window"
file=$("$sample" demo "$work")
XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb LSAN_OPTIONS=detect_leaks=0 \
    xvfb-run -a -s "-screen 0 1280x800x24" "$work/grab-window" "Result.db - Westgard Review" "$out" "$review" "$file"
echo "wrote $out"
