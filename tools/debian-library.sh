# shellcheck shell=bash
# What tools/build-libxmp.sh and tools/build-soundtouch.sh share, sourced by
# both: their arguments, whether a library is built as asked, the work
# folder beside PREFIX with Debian's source in it, and the record that goes
# with the library when it is renamed into place, whole.
#
#   here=$(dirname "$(realpath "$0")")
#   . "$here/debian-library.sh"
#   library_arguments "$@"           # is_built_only, target, prefix, source
#   ...                              # the target's compilers; recipe
#   library_stop_if_built RECORD FILE...
#   library_source PACKAGE           # work, source_dir
#   ...                              # build and install into a folder of work
#   library_version DOC              # version; Debian's copyright into DOC
#   library_put_in_place FOLDER RECORD LABEL
#
# RECORD (PREFIX/.zax-NAME) holds the recipe (how the library was built), the
# source folder and the Debian source version it was built from; a library
# whose record says otherwise, or lacks a FILE, is built again.

# library_arguments [--is-built] native|web|windows PREFIX [SOURCE]
library_arguments() {
    is_built_only=0
    if [ "${1:-}" = --is-built ]; then
        is_built_only=1
        shift
    fi
    if [ $# -lt 2 ] || [ $# -gt 3 ]; then
        echo "usage: $0 [--is-built] native|web|windows PREFIX [SOURCE]" >&2
        exit 2
    fi
    target=$1
    prefix=$(realpath -m "$2")
    source=${3:+$(realpath "$3")}
}

# A target other than native, web or windows.
library_no_such_target() {
    echo "$0: no target \"$target\" (native, web or windows)" >&2
    exit 2
}

# library_built RECORD FILE...: whether PREFIX holds the library as the
# recipe asks, every FILE (relative to PREFIX) there.
library_built() {
    local record=$prefix/$1 file
    shift
    for file in "$@"; do
        [ -f "$prefix/$file" ] || return 1
    done
    [ "$(head -n 1 "$record" 2>/dev/null)" = "$recipe" ] && [ -n "$(sed -n 3p "$record" 2>/dev/null)" ]
}

# With --is-built only the answer, by the exit status; without SOURCE, a
# library already built is left as it is.
library_stop_if_built() {
    if [ "$is_built_only" -eq 1 ]; then
        library_built "$@"
        exit
    fi
    if [ -z "$source" ] && library_built "$@"; then
        exit 0
    fi
    return 0
}

# library_source PACKAGE: a work folder beside PREFIX (gone when the script
# ends, however it ends) holding the source, SOURCE's copy or Debian's;
# source_dir is its PACKAGE-VERSION folder.
library_source() {
    local package=$1
    library_package=$package
    mkdir -p "$(dirname "$prefix")"
    work=$(mktemp -d "$(dirname "$prefix")/.$package.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    if [ -n "$source" ]; then
        cp -a "$source" "$work/"
    else
        "$here/debian-source.sh" "$package" "$work"
    fi
    source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-[0-9]*" | head -n 1)
    [ -n "$source_dir" ] || { echo "zax: no $package-VERSION folder in the source" >&2; exit 1; }
}

# library_version DOC: the version of the source package unpacked, from its
# own changelog, whose copyright goes into DOC (a source without Debian's
# folder: the upstream version of its folder's name).
library_version() {
    local doc=$1
    if [ -f "$source_dir/debian/changelog" ]; then
        version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
        cp "$source_dir/debian/copyright" "$doc/"
    else
        version=${source_dir##*/"$library_package"-}
    fi
}

# library_put_in_place FOLDER RECORD LABEL: the record into FOLDER, then
# FOLDER renamed to PREFIX in place of what was there.
library_put_in_place() {
    local folder=$1 record=$2 label=$3
    printf '%s\n%s\n%s\n' "$recipe" "$(basename "$source_dir")" "$version" >"$folder/$record"
    rm -rf "$prefix"
    mv "$folder" "$prefix"
    echo "zax: built $label $version for $target into $prefix"
}
