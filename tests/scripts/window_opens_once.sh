#!/bin/sh
# The window opens once: one window is ever shown on the desktop, and it is
# the one that plays the show.  (An OpenGL renderer made for a window made
# without OpenGL replaces the window with a new one: shown first, the old
# one flashed up, and a tool that found the window by its name, as the other
# window tests do with xdotool, could be left holding a window that is gone.)
# X's own record says which windows were shown: xev watching the root window.
#   window_opens_once.sh ZAXAMATOR DATA_DIR
# Skipped (status 77) without Xvfb, xev or xprop.
set -u
zax=$1 data=$2
command -v Xvfb >/dev/null && command -v xev >/dev/null && command -v xprop >/dev/null || exit 77
[ -n "${INSIDE_XVFB:-}" ] ||
    exec env INSIDE_XVFB=1 "$(dirname "$0")/with_xvfb.sh" 1024x768x24 "$0" "$@"

dir=$(mktemp -d) || exit 1
watcher=
trap 'kill $watcher 2>/dev/null; rm -rf "$dir"' EXIT
fail() {
    echo "FAIL: $*"
    [ -s "$dir/err" ] && { echo "the program said:"; cat "$dir/err"; }
    exit 1
}

# The windows made, shown and gone on the root window, from before the
# program starts: a property set on the root window shows when xev listens.
xev -root -event substructure -event property >"$dir/x.log" 2>&1 &
watcher=$!
for _ in $(seq 600); do
    xprop -root -f ZAX_WATCHED 8s -set ZAX_WATCHED yes
    grep -q '^PropertyNotify' "$dir/x.log" && break
    sleep 0.1
done
grep -q '^PropertyNotify' "$dir/x.log" || fail "xev did not start listening within a minute"

printf 0 | ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" SDL_VIDEODRIVER=x11 \
    SDL_AUDIODRIVER=dummy "$zax" --data "$data" --keys esc@140- >"$dir/out" 2>"$dir/err"
status=$?
[ $status -eq 51 ] || fail "status $status"
grep -q "approximatively 2.3 effects" "$dir/out" || fail "no closing line"
# xev writes each event as it comes: the last is in by the time the program
# has ended, its window gone with it.
for _ in $(seq 600); do
    grep -q '^DestroyNotify' "$dir/x.log" && break
    sleep 0.1
done
# "MapNotify event, ...", then "    event 0x..., window 0x..., ...": the window shown.
shown=$(grep -A1 '^MapNotify' "$dir/x.log" | sed -n 's/^ *event [^,]*, window \(0x[0-9a-f]*\),.*/\1/p' |
    sort -u | wc -l)
[ "$shown" -eq 1 ] || fail "$shown windows were shown, not one: $(grep -A1 '^MapNotify' "$dir/x.log")"
echo "one window shown"
