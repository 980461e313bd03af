#!/usr/bin/env bash
# Fetches a Debian source package into a folder, taking whichever version the
# archive really serves.
#
#   tools/debian-source.sh [--orig-only] PACKAGE DEST
#
# An archive's index may list a newer source version than its pool holds (a
# security update whose files answer 404 while the release's own sources are
# there), and `apt-get source` takes the newest listed.  So this tries, in
# order: the candidate apt would take, every version `apt-cache showsrc`
# lists (newest first), then the release's own (PACKAGE/codename).  The first
# that downloads whole is unpacked into DEST (its source folder is
# DEST/PACKAGE-VERSION) and one line says which it was.
#
# --orig-only: only the upstream tarball is wanted (left in DEST, not
# unpacked): every Debian revision of one upstream version shares it, so any
# revision whose tarball downloads will do, even if its .dsc does not.
#
# Exit status 0, or 1 with one line naming the package and what was tried.
set -uo pipefail

orig_only=0
if [ "${1:-}" = --orig-only ]; then
    orig_only=1
    shift
fi
if [ $# -ne 2 ]; then
    echo "usage: $0 [--orig-only] PACKAGE DEST" >&2
    exit 2
fi
package=$1
dest=$2
mkdir -p "$dest"

# Versions the index lists for PACKAGE, newest first, each once.
listed_versions() {
    local versions=() v i j
    while read -r v; do
        [ -n "$v" ] && versions+=("$v")
    done < <(apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
    # Insertion sort by Debian's own ordering (epochs, tildes, revisions).
    for ((i = 1; i < ${#versions[@]}; i++)); do
        v=${versions[i]}
        for ((j = i - 1; j >= 0; j--)); do
            dpkg --compare-versions "${versions[j]}" lt "$v" || break
            versions[j + 1]=${versions[j]}
        done
        versions[j + 1]=$v
    done
    printf '%s\n' "${versions[@]}"
}

codename=$( (. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}") )

attempts=("$package")
while read -r v; do
    [ -n "$v" ] && attempts+=("$package=$v")
done < <(listed_versions)
[ -n "$codename" ] && attempts+=("$package/$codename")

# One attempt in a scratch folder of its own, so that a failed download
# leaves nothing behind that the next could mistake for a result.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/debian-source.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

tried=()
for spec in "${attempts[@]}"; do
    tried+=("$spec")
    rm -rf "$scratch/try" && mkdir "$scratch/try"
    if [ $orig_only -eq 1 ]; then
        (cd "$scratch/try" && apt-get source --download-only -qq "$spec" >/dev/null 2>&1)
        tarball=$(find "$scratch/try" -maxdepth 1 -name "${package}_*.orig.tar.*" ! -name '*.asc' |
                  head -n 1)
        # A failed fetch may still have brought the tarball whole: apt keeps a
        # file only once its size and hash match the index.
        if [ -n "$tarball" ] && [ -s "$tarball" ]; then
            mv "$tarball" "$dest/"
            echo "zax: $package: took the upstream tarball $(basename "$tarball") (asked for $spec)"
            exit 0
        fi
    elif (cd "$scratch/try" && apt-get source -qq "$spec" >/dev/null 2>&1); then
        folder=$(find "$scratch/try" -mindepth 1 -maxdepth 1 -type d | head -n 1)
        if [ -n "$folder" ]; then
            version=$(sed -n 's/^Version: //p' "$scratch"/try/*.dsc 2>/dev/null | head -n 1)
            rm -rf "${dest:?}/$(basename "$folder")"
            mv "$folder" "$dest/"
            echo "zax: $package: took source version ${version:-?} (asked for $spec)"
            exit 0
        fi
    fi
done

echo "zax: cannot fetch the source of $package: tried ${tried[*]} (is there a deb-src line?)" >&2
exit 1
