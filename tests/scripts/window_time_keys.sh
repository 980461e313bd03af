#!/bin/sh
# The window's time keys under a virtual X server: Space pauses (the clock
# and the picture stand for a second), "." lets one tick through, "," goes
# one back, and Esc ends a paused show with its closing line.  The window's
# title says where a paused show stands.  Before them, a burst of 40
# Alt+Enter (no window manager answers a fullscreen switch here, and each
# one waits for it); a second show ends on a short Esc right after such a
# burst.
#   window_time_keys.sh ZAXAMATOR DATA_DIR
# Skipped (status 77) without Xvfb or xdotool.
set -u
zax=$1 data=$2
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
[ -n "${INSIDE_XVFB:-}" ] ||
    exec env INSIDE_XVFB=1 "$(dirname "$0")/with_xvfb.sh" 1024x768x24 "$0" "$@"

dir=$(mktemp -d) || exit 1
show=
trap 'kill $show 2>/dev/null; rm -rf "$dir"' EXIT
fail() {
    echo "FAIL: $*"
    [ -s "$dir/err" ] && { echo "the program said:"; cat "$dir/err"; }
    exit 1
}

# Under the address sanitizer, the X and D-Bus libraries' own allocations at
# exit are not the program's leaks (as in the other window tests).
start_show() {
    (sleep 1; echo 0) | ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$zax" --data "$data" \
        >"$dir/out" 2>"$dir/err" &
    show=$!
    # A busy machine (the whole suite runs in parallel) may take a while to
    # bring the window up; a program that has ended will not.
    window=
    for _ in $(seq 600); do
        window=$(xdotool search --name '^Zaxamator' 2>/dev/null | head -1)
        [ -n "$window" ] && break
        kill -0 $show 2>/dev/null || { wait $show; fail "the program ended with status $? before its window showed"; }
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window after a minute"
    # No window manager gives the new window the focus: the keys a person
    # types (and xdotool's without --window) go where the focus is.
    xdotool windowfocus --sync "$window" 2>/dev/null
    sleep 2
}
# 40 Alt+Enter 4 ms apart, to the window that has the focus (as a person's keys go).
switch_burst() {
    keys=
    for _ in $(seq 40); do keys="$keys alt+Return"; done
    # shellcheck disable=SC2086
    xdotool key --delay 4 $keys
}
# ended_within SECONDS: whether the show has ended by then.
ended_within() {
    for _ in $(seq $(($1 * 10))); do
        kill -0 $show 2>/dev/null || return 0
        sleep 0.1
    done
    return 1
}

# A short Esc (down and up at once) right after the burst ends the show.
start_show
switch_burst
xdotool key Escape
ended_within 60 || { kill $show; fail "a short Esc after 40 Alt+Enter did not end the show"; }
wait $show
[ $? -eq 51 ] || fail "status after the short Esc"

start_show
switch_burst
# The tick in the title of a paused show: "Zaxamator - paused at 0:03.32, 465t".
tick() { xdotool getwindowname "$window" | sed -n 's/.*, \([0-9]*\)t$/\1/p'; }
# tick_becomes N: waits (up to 30 s, for a busy machine) for the title to show tick N.
tick_becomes() {
    for _ in $(seq 300); do
        [ "$(tick)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

xdotool key --window "$window" space
first=
for _ in $(seq 300); do
    first=$(tick)
    [ -n "$first" ] && break
    sleep 0.1
done
[ -n "$first" ] || fail "Space did not pause: title \"$(xdotool getwindowname "$window")\""
sleep 1
[ "$(tick)" = "$first" ] || fail "the clock moved while paused: $first, then $(tick)"
xdotool key --window "$window" period
tick_becomes $((first + 1)) || fail "\".\" went from $first to $(tick), not one tick"
sleep 1
[ "$(tick)" = "$((first + 1))" ] || fail "the clock moved after a step: $(tick)"
xdotool key --window "$window" comma
tick_becomes "$first" || fail "\",\" went to $(tick), not back to $first"
# Esc held until the show has ended: on a busy machine the program may not
# look at the keyboard within a short press.  (A press of a person's length
# is held by the time-key and key-script tests.)
xdotool keydown --window "$window" Escape
ended_within 60 || { kill $show; fail "Esc did not end the paused show"; }
xdotool keyup --window "$window" Escape 2>/dev/null  # the window is gone
wait $show
status=$?
[ $status -eq 51 ] || fail "status $status"
grep -q "approximatively 2.3 effects" "$dir/out" || fail "no closing line"
echo "after 40 Alt+Enter: paused at $first, stepped to $((first + 1)) and back; Esc ended the show"
