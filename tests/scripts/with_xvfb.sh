#!/bin/sh
# with_xvfb.sh SCREEN COMMAND [ARGS...]: runs COMMAND on a private virtual X
# server with a screen of SCREEN (as 1024x768x24) and gives back its status.
#
# -displayfd lets the server pick a free display number itself: numbers
# picked by looking at lock files (xvfb-run -a) race with the other window
# tests of a parallel run, and with a server of theirs still going away.
# -noreset keeps it from resetting each time its last client leaves, which
# a connection arriving at that moment (the next run, a poll) can meet.
set -u
[ $# -ge 2 ] || { echo "usage: with_xvfb.sh SCREEN COMMAND [ARGS...]" >&2; exit 2; }
screen=$1
shift
dir=$(mktemp -d) || exit 1
Xvfb -displayfd 3 -noreset -screen 0 "$screen" 3>"$dir/display" 2>"$dir/xvfb.err" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
for _ in $(seq 300); do
    [ -s "$dir/display" ] && break
    kill -0 $server 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$dir/display" ]; then
    echo "with_xvfb.sh: Xvfb did not start: $(cat "$dir/xvfb.err")" >&2
    exit 1
fi
DISPLAY=:$(cat "$dir/display")
export DISPLAY
"$@"
