#!/usr/bin/env bash
# `./zax help` lists every command the script has, and an unknown command is
# refused with the list.
set -euo pipefail
zax=$1/zax
help=$("$zax" help)
# The commands are the labels of the script's last case statement.
commands=$(sed -n '/^case "\$command" in/,/^esac/p' "$zax" | sed -n 's/^\([a-z|-]*\))$/\1/p' |
           tr '|' '\n' | grep -v '^-')
for c in $commands; do
    grep -q "^  ./zax $c\b" <<<"$help" || { echo "FAIL: ./zax help leaves out '$c'"; exit 1; }
done
set +e
"$zax" no-such-command >/dev/null 2>&1
status=$?
set -e
[ $status -eq 2 ] || { echo "FAIL: an unknown command gave status $status"; exit 1; }
echo "zax help lists: $(echo $commands)"
