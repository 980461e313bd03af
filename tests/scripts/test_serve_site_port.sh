#!/usr/bin/env bash
# The web server's port (ZAX_WEB_PORT, passed on by ./zax web): decimal 1 to
# 65535, with "+" for the next free one after it; anything else is refused
# before the server starts.  A port it takes goes on to the site's check,
# which an empty folder fails with its own message.
set -euo pipefail
serve=$1/tools/serve_site.mjs
site=$(mktemp -d)
trap 'rm -rf "$site"' EXIT
failed=0
for port in " 80" "80 " 0x1F9A 1e3 0 00 08080 -1 65536 99999 + 8080++ 1.5 80a; do
    if out=$(node "$serve" "$site" "$port" 2>&1) || [[ $out != *"is no port number"* ]]; then
        echo "FAIL: port \"$port\" was not refused: $out"
        failed=1
    fi
done
for port in 1 80 8080 8080+ 65530+ 65535; do
    out=$(node "$serve" "$site" "$port" 2>&1) || true
    if [[ $out != *"holds no index.html"* ]]; then
        echo "FAIL: port \"$port\" was refused: $out"
        failed=1
    fi
done
[ $failed -eq 0 ] && echo "the port is decimal, 1 to 65535"
exit $failed
