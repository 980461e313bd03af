#!/usr/bin/env bash
# The show's frames are the reference kept in the tree (tests/frames), which
# ./zax frames compares against; a difference names the parts that changed
# and the two commands that show it and accept it.  The comparing tool is
# checked on a reference with two frames spoiled.
set -euo pipefail
source_dir=$1 build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
changes=$build_dir/zaxamator-frame-changes
gzip -dc "$source_dir/tests/frames/frame-log.txt.gz" >"$work/reference.txt"

# The tool: two frames changed, in the third tunnel and the end scroller.
sed -e 's/^5000 \([0-9]*\) .*/5000 \1 0000000000000000/' \
    -e 's/^20700 \([0-9]*\) .*/20700 \1 0000000000000000/' "$work/reference.txt" >"$work/spoiled.txt"
status=0
"$changes" "$work/reference.txt" "$work/spoiled.txt" "$work/first.txt" >"$work/out.txt" || status=$?
[ $status -eq 1 ] || { echo "FAIL: status $status for two changed frames"; exit 1; }
grep -q '^  tunnel 3 .* 1 of  1016 frames changed, from 0:35.71 (5000t)' "$work/out.txt" &&
    grep -q '^  end scroller .* 1 of  4901 frames changed, from 2:27.86 (20700t)' "$work/out.txt" &&
    [ "$(cat "$work/first.txt")" = $'5000\n20700' ] ||
    { echo "FAIL: the tool said:"; cat "$work/out.txt" "$work/first.txt"; exit 1; }
"$changes" "$work/reference.txt" "$work/reference.txt" >/dev/null ||
    { echo "FAIL: a reference differs from itself"; exit 1; }

# The show against the reference.
(cd "$work" && echo 0 | "$build_dir/zaxamator" --headless --virtual-clock \
    --data "$build_dir/data" --frame-log "$work/now.txt" >/dev/null) || [ $? -eq 51 ]
if ! cmp -s "$work/reference.txt" "$work/now.txt"; then
    echo "The show draws other frames than the reference in tests/frames:"
    "$changes" "$work/reference.txt" "$work/now.txt" || true
    echo "./zax frames shows the first changed frame of each part before and after;"
    echo "if the change is meant, ./zax frames accept makes it the reference."
    exit 1
fi
echo "every frame of the show is as the reference; the tool names changed parts"
