#!/usr/bin/env bash
# The layer check fails on each kind of include it forbids: one planted at a
# time into a copy of the tree, the check must name it and exit 1; the copy
# as it is passes.
set -uo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/tests/scripts"
cp -r "$root/src" "$work/tree/"
cp "$root/tests/scripts/check_layers.sh" "$work/tree/tests/scripts/"
[ -d "$root/tools" ] && cp -r "$root/tools" "$work/tree/"
check="$work/tree/tests/scripts/check_layers.sh"

"$check" "$work/tree" >/dev/null || { echo "FAIL: the copy of the tree does not pass"; exit 1; }

# plant FILE INCLUDE WHAT: the check fails naming FILE once INCLUDE is in it.
failures=0
plant() {
    local file=$1 include=$2 what=$3
    cp "$work/tree/$file" "$work/saved"
    printf '#include "%s"\n' "$include" >>"$work/tree/$file"
    local out status
    out=$("$check" "$work/tree" 2>&1)
    status=$?
    cp "$work/saved" "$work/tree/$file"
    if [ $status -ne 1 ] || ! grep -q "$file" <<<"$out"; then
        echo "FAIL: $what ($include in $file) passed the check (status $status)"
        failures=$((failures + 1))
    fi
}
plant src/pc/keyboard.cpp player/show_clock.h "the PC includes the player"
plant src/pc/sound_kit.cpp viewer/options.h "the PC includes the viewer's room"
plant src/pc/video_adapter.cpp host/outputs.h "the PC includes the host"
plant src/player/show_gates.cpp pc/internal/devices.h "the player includes the PC's wiring"
plant src/player/show_clock.cpp viewer/time_keys.h "the player includes the viewer's room"
plant src/player/show_clock.cpp control/tick_clock.h "the player includes the demo"
plant src/viewer/options.cpp host/outputs.h "the viewer's room includes the desktop host"
plant src/web/main.cpp host/window/window.h "the page includes the desktop host"
plant src/effects/tunnel.cpp player/show_clock.h "the demo includes the player"
plant src/host/main.cpp pc/internal/gates.h "a host includes the PC's wiring"
[ $failures -eq 0 ] || exit 1
echo "the layer check refuses every planted include"
