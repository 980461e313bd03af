#!/usr/bin/env bash
# The end of ./zax test: its stage table is printed and the run's status kept
# when the jobs it started beside the stages (the Windows libraries, the
# browser's preparation, the builds beside the tests) have ended before it,
# as they have in a run that went well.  The script runs under `set -e`, so a
# failing command in its exit trap ends the trap there: the table lost and the
# status turned to 1 after every test had passed.  Takes ./zax's own
# functions (the table's and stop_background) into a scratch script.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
zax=$source_dir/zax
from=$(grep -n '^STAGES=()' "$zax" | cut -d: -f1)
to=$(grep -n '^# ensure_packages ' "$zax" | cut -d: -f1)
stop=$(grep -n '^stop_background()' "$zax" | cut -d: -f1)
stop_end=$(awk -v s="$stop" 'NR > s && /^}/ { print NR; exit }' "$zax")
mkdir -p "$scratch/beside"
echo "10 70" >"$scratch/beside/sanitizer.done"
# Process ids that have ended: a job that finished and was waited for.
sh -c 'exit 0' & ended1=$!
sh -c 'exit 0' & ended2=$!
wait $ended1 $ended2
for status in 0 3; do
    {
        echo 'set -euo pipefail'
        sed -n "${from},$((to - 1))p" "$zax"
        sed -n "${stop},${stop_end}p" "$zax"
        echo "BESIDE_DIR=$scratch/beside"
        echo "WINDOWS_LIBRARIES_PID=$ended1 WEB_PREPARATION_PID= BESIDE_PID=$ended2"
        echo "trap 'stop_background; stage_summary' EXIT"
        echo 'stage "native build"; stage "native tests"'
        [ $status -eq 0 ] && echo 'stage_end' || echo "exit $status"
    } >"$scratch/run.sh"
    got=0
    bash "$scratch/run.sh" >"$scratch/out" 2>&1 || got=$?
    if [ $got -ne $status ]; then
        echo "FAIL: a run ending with status $status ended with $got:"; cat "$scratch/out"; exit 1
    fi
    for line in "zax: time per stage" "  native build" "  native tests" "  in all" \
                "  sanitizer build"; do
        grep -q "^$line" "$scratch/out" ||
            { echo "FAIL: no \"$line\" after a run ending with $status:"; cat "$scratch/out"; exit 1; }
    done
done
echo "the stage table and the status stand"
