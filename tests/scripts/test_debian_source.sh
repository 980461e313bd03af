#!/usr/bin/env bash
# tools/debian-source.sh against a stand-in archive: apt-get and apt-cache on
# PATH that list three versions of a package and serve only some of them.
set -euo pipefail
tool=$(realpath "$1/tools/debian-source.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"

# The index lists 1.0-1, 1.0-1+deb12u2 and 1.0-1+deb12u10 (newer than u2 by
# Debian's ordering, older by a plain string sort).
cat >"$work/bin/apt-cache" <<'STUB'
#!/bin/sh
[ "$1" = showsrc ] || exit 1
printf 'Package: %s\nVersion: 1.0-1+deb12u2\n\nPackage: %s\nVersion: 1.0-1\n\n' "$2" "$2"
printf 'Package: %s\nVersion: 1.0-1+deb12u10\n\n' "$2"
STUB
# `apt-get source SPEC` serves the versions in $SERVED (space separated);
# the plain package name means the newest listed.  Each attempt is logged.
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
[ "$1" = source ] || exit 1
shift
[ "$1" = --download-only ] && shift
[ "$1" = -qq ] && shift
spec=$1
echo "$spec" >>"$APT_LOG"
case "$spec" in
*=*) version=${spec#*=} ;;
*/*) version=release ;;  # the release's own, served apart from the index
*) version=1.0-1+deb12u10 ;;
esac
case " $SERVED " in *" $version "*) ;; *) echo "E: 404  Not Found" >&2; exit 100 ;; esac
package=${spec%%[=/]*}
mkdir "$package-1.0"
printf 'Version: %s\n' "$version" >"${package}_$version.dsc"
echo tarball >"${package}_1.0.orig.tar.xz"
STUB
chmod +x "$work/bin/apt-cache" "$work/bin/apt-get"
export PATH="$work/bin:$PATH" APT_LOG="$work/apt.log"

fail() { echo "FAIL: $*"; exit 1; }

# The newest is listed but not served: the next newest is taken, after the
# candidate and the newest were tried in that order.
: >"$APT_LOG"
out=$(SERVED="1.0-1+deb12u2 1.0-1" "$tool" demo "$work/a" 2>&1) || fail "fallback: $out"
[ "$out" = "zax: demo: took source version 1.0-1+deb12u2 (asked for demo=1.0-1+deb12u2)" ] ||
    fail "fallback said: $out"
[ -d "$work/a/demo-1.0" ] || fail "no source folder"
[ "$(cat "$APT_LOG" | tr '\n' ' ')" = "demo demo=1.0-1+deb12u10 demo=1.0-1+deb12u2 " ] ||
    fail "tried in the wrong order: $(cat "$APT_LOG")"

# No version the index lists is served, the release's own is: PKG/codename.
: >"$APT_LOG"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
out=$(SERVED="release" "$tool" demo "$work/b" 2>&1) || fail "release fallback: $out"
[ "$out" = "zax: demo: took source version release (asked for demo/$codename)" ] ||
    fail "release fallback said: $out"

# Nothing served: one line naming the package and every attempt, status 1.
: >"$APT_LOG"
set +e
out=$(SERVED="" "$tool" demo "$work/c" 2>&1)
status=$?
set -e
[ $status -eq 1 ] || fail "status $status when nothing is served"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "more than one line: $out"
case "$out" in
"zax: cannot fetch the source of demo: tried demo demo=1.0-1+deb12u10 demo=1.0-1+deb12u2 demo=1.0-1 demo/"*) ;;
*) fail "error said: $out" ;;
esac
[ -z "$(ls -A "$work/c")" ] || fail "a failed fetch left files behind"

# --orig-only: the tarball is enough, taken from the first version that serves it.
: >"$APT_LOG"
out=$(SERVED="1.0-1+deb12u2" "$tool" --orig-only demo "$work/d" 2>&1) || fail "orig: $out"
[ -f "$work/d/demo_1.0.orig.tar.xz" ] || fail "no tarball: $out"
[ ! -d "$work/d/demo-1.0" ] || fail "--orig-only unpacked a folder"
echo "debian-source: fallback, release, error and tarball cases pass"
