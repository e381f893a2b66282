#!/bin/sh
# Runs a command under a private Xvfb server. The server picks a free display
# number itself (-displayfd), so any number of these can start at once without
# racing for the same display, as xvfb-run -a can. -noreset keeps the server
# up between clients: a reset after the last one leaves closes the door for a
# moment, and a test that connects right then would find no display.
set -u
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
tries=0
while [ ! -s "$dir/display" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 400 ]; then
    echo "with-xvfb: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 125
  fi
  tries=$((tries + 1))
  sleep 0.025
done
DISPLAY=":$(head -n 1 "$dir/display")"
export DISPLAY
"$@"
status=$?
exit "$status"
