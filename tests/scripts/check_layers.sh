#!/usr/bin/env bash
# The one-way layer rule, checked on the includes:
#
#   host, web -> viewer -> player -> pc <- demo
#
#   demo (the folders src/demo_folders.txt lists: control, display, ...): the demo's
#     own headers, the PC as the program sees it (src/pc/*.h) and the
#     standard library; never the host, the PC's host-facing or internal
#     headers, SDL, libxmp, Emscripten or Win32.
#   pc (src/pc): never the demo, the player, the viewer's room nor a host.
#     Its devices ask gates (pc/host/gates.h) the player sets: pc -> player
#     is forbidden.
#   player (src/player): the viewer's transport (requests, speeds,
#     backwards, seeks, the key script, the keyframes' policy) over the PC
#     through src/pc/host and src/pc's own headers; never the PC's internal
#     wiring, the demo, the viewer's room nor a host.
#   viewer (src/viewer): what every host shares (the option table, the
#     viewer's keys, the monitor's look, the frame log's hash and lines),
#     compiled into the desktop program, the page and the tools: the player,
#     the PC through src/pc and src/pc/host, of the demo only its entry
#     point; never a host, nor the PC's internal wiring.
#   host (src/host): the PC through src/pc and src/pc/host, never the
#     devices' own wiring (src/pc/internal).  Of the demo only its entry
#     point, control/demo_sequence.h (demo_main and the exit statuses), and
#     the list of its files, pictures/picture_files.h (a table the host reads
#     to keep outputs off the show's data): the frames and their ticks reach
#     the host through the PC's adapter.
#   web (src/web): the browser's host, under the host's rule, and nothing
#     of the desktop program's host (src/host); nor do the tools.
#   png (src/png): neutral, shared by the host and the tools: neither.
#
# Usage: check_layers.sh [SOURCE_DIR]   (default: the tree this script is in)
# Prints every offending include and exits 1 when there is one.
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root" || exit 2

status=0
# forbid LAYER_NAME PATTERN DIR...: every #include in DIR... matching PATTERN.
forbid() {
    local what=$1 pattern=$2
    shift 2
    local hits
    hits=$(grep -rnE --include='*.h' --include='*.cpp' \
        "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "$@")
    if [ -n "$hits" ]; then
        echo "layer rule broken: $what"
        echo "$hits" | sed 's/^/  /'
        status=1
    fi
}

# The demo's folders, from the one list the builds read too.
[ -f src/demo_folders.txt ] || { echo "check_layers: no src/demo_folders.txt in $root"; exit 2; }
mapfile -t demo_names < <(grep -E '^[a-z]' src/demo_folders.txt)
[ ${#demo_names[@]} -gt 0 ] || { echo "check_layers: src/demo_folders.txt lists no folder"; exit 2; }
demo=("${demo_names[@]/#/src/}")
demo_pattern=$(IFS='|'; echo "${demo_names[*]}")   # control|display|...
for dir in "${demo[@]}" src/pc src/player src/viewer src/host src/png; do
    [ -d "$dir" ] || { echo "check_layers: no $dir in $root"; exit 2; }
done

forbid "the demo includes the host, the player or the viewer's room" 'host/|pc/host/|pc/internal/|player/|viewer/' "${demo[@]}"
forbid "the demo includes SDL, libxmp, Emscripten or Win32" \
    'SDL2?/|SDL[_.a-z0-9]*\.h|xmp\.h|emscripten|windows\.h|winsock' "${demo[@]}"
forbid "the PC includes the demo, the player, the viewer's room or a host" \
    "($demo_pattern)/|player/|viewer/|host/|png/|web/" src/pc
forbid "the player includes the PC's internal wiring, the demo, the viewer's room or a host" \
    "pc/internal/|($demo_pattern)/|viewer/|host/|png/|web/" src/player
hosts=(src/host)
[ -d src/web ] && hosts+=(src/web)
forbid "a host or the viewer's room includes the PC's internal wiring" 'pc/internal/' \
    "${hosts[@]}" src/viewer
# report WHAT HITS: names the offending lines, if any.
report() {
    if [ -n "$2" ]; then
        echo "layer rule broken: $1"
        echo "$2" | sed 's/^/  /'
        status=1
    fi
}
report "a host includes the demo beyond its entry point and its list of files" \
    "$(grep -rnE --include='*.h' --include='*.cpp' \
        '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]('"$demo_pattern"')/' \
        "${hosts[@]}" | grep -vE '"(control/demo_sequence|pictures/picture_files)\.h"')"
# ... nor names the demo's globals (declared by hand, they would dodge the includes).
report "a host names the demo's globals" \
    "$(grep -rnwE --include='*.h' --include='*.cpp' \
        'frame_buffer|convert_buffer|tick_count|display_type|has_mmx|window_granularity' \
        "${hosts[@]}" | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//')"
# The viewer's room, the page and the tools: nothing of the desktop host.
page_side=(src/viewer tools)
[ -d src/web ] && page_side+=(src/web)
forbid "the viewer's room, the page or a tool includes the desktop program's host" \
    'host/' "${page_side[@]}"
forbid "the viewer's room includes the page" 'web/' src/viewer
report "the viewer's room includes the demo beyond its entry point" \
    "$(grep -rnE --include='*.h' --include='*.cpp' --include='*.inc' \
        '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]('"$demo_pattern"')/' src/viewer |
        grep -vE '"control/demo_sequence\.h"')"
forbid "the PNG files include the demo, the PC or the host" \
    "($demo_pattern)/|pc/|host/" src/png

[ $status -eq 0 ] && echo "layers: host, web -> viewer -> player -> pc <- demo and host -> demo_main hold"
exit $status
