#!/usr/bin/env bash
# Two ./zax in one checkout take turns in a build folder: the second says once
# that it waits for the first (with its pid), and the builds never overlap.
# Runs a copy of the script in a scratch folder whose cmake is a stand-in
# that logs when each step starts and ends (and whose libxmp and SoundTouch are built).  The first run's first step
# holds until the second has said it waits (or, with no lock, until the
# second's own step has started: an overlap), so nothing depends on how
# fast either runs on a busy machine.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
first=
trap '[ -n "$first" ] && kill $first 2>/dev/null; touch "$scratch/go"; rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tree" "$scratch/bin"
cp "$source_dir/zax" "$scratch/tree/"
mkdir -p "$scratch/tree/tools"
for library in libxmp soundtouch; do
    printf '#!/bin/sh\nexit 0\n' >"$scratch/tree/tools/build-$library.sh"
    chmod +x "$scratch/tree/tools/build-$library.sh"
done
cat >"$scratch/bin/cmake" <<'FAKE'
#!/bin/sh
echo "start $PPID" >>"$TRACE"
while [ ! -e "$GO" ]; do sleep 0.05; done
if [ "$1" = --build ]; then
    printf '#!/bin/sh\necho raw ran\n' >"$2/zaxamator-raw" && chmod +x "$2/zaxamator-raw"
fi
echo "end $PPID" >>"$TRACE"
FAKE
chmod +x "$scratch/bin/cmake"
export TRACE=$scratch/trace GO=$scratch/go PATH=$scratch/bin:$PATH
: >"$TRACE"
cd "$scratch/tree"
starts() { grep -c '^start' "$TRACE" || true; }
./zax raw >first.out 2>&1 &
first=$!
# The second starts once the first holds the folder (its first step began).
while [ "$(starts)" -lt 1 ]; do
    kill -0 $first 2>/dev/null || { echo "FAIL: the first ./zax ended early:"; cat first.out; exit 1; }
    sleep 0.05
done
./zax raw >second.out 2>&1 &
second=$!
# Until the second says it waits: a second step starting meanwhile is an overlap.
until grep -q "waiting" second.out; do
    if [ "$(starts)" -gt 1 ] || ! kill -0 $second 2>/dev/null; then
        echo "FAIL: the second ./zax did not wait for the first:"; cat second.out; exit 1
    fi
    sleep 0.05
done
touch "$GO"
wait $second || { echo "FAIL: the second ./zax failed:"; cat second.out; exit 1; }
wait $first || { echo "FAIL: the first ./zax failed:"; cat first.out; exit 1; }
first_pid=$first
first=
grep -qx "zax: waiting for another ./zax in this folder (pid $first_pid)" second.out ||
    { echo "FAIL: the second ./zax did not say it waits for pid $first_pid:"; cat second.out; exit 1; }
grep -q "waiting" first.out && { echo "FAIL: the first ./zax waited:"; cat first.out; exit 1; }
# Steps strictly one after another: start, end, start, end ...
if ! awk 'NR % 2 == 1 && $1 != "start" { exit 1 } NR % 2 == 0 && $1 != "end" { exit 1 }' "$TRACE" ||
   [ "$(wc -l <"$TRACE")" -ne 8 ]; then
    echo "FAIL: the two runs' steps overlap:"; cat "$TRACE"; exit 1
fi
echo "two ./zax took turns: $(wc -l <"$TRACE") step edges in order"
