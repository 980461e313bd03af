#!/usr/bin/env bash
# Builds SoundTouch, the time-stretcher that plays the music at other speeds
# with its pitch kept, from Debian's source package as a static library: the
# same source and the same options for every build of the program.
#
#   tools/build-soundtouch.sh [--is-built] native|web|windows PREFIX [SOURCE]
#
# native: the host's g++; web: Emscripten; windows: MinGW-w64.  Only the
# stretcher's own files are compiled (not the tempo detector), straight into
# an archive: no configure step, a few seconds a build.  Float samples, no
# SSE/MMX paths and no fused multiply-adds, so every build computes the same
# samples (the page has no x86 vector instructions to take).  The library is
# installed into PREFIX (include/soundtouch/*.h, lib/libSoundTouch.a), built
# in a folder of its own beside PREFIX and renamed into place when whole.
# SOURCE is an unpacked SoundTouch source folder to build from (copied, left
# as it is), built even when PREFIX holds a library already; without it the
# source is fetched with tools/debian-source.sh.
#
# PREFIX/.zax-soundtouch records how the library was built (its first line),
# the source folder and the Debian source version it was built from; a
# library built otherwise is built again.  The source's licence texts go
# beside it, for the notices of what the program carries:
# PREFIX/share/doc/soundtouch/COPYING.TXT (the LGPL 2.1) and copyright
# (Debian's, naming every file's licence).
# --is-built only says, by its exit status, whether PREFIX is up to date.
set -euo pipefail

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
here=$(dirname "$(realpath "$0")")

units=(AAFilter FIFOSampleBuffer FIRFilter InterpolateCubic InterpolateLinear InterpolateShannon
       RateTransposer SoundTouch TDStretch cpu_detect_x86)
headers=(SoundTouch.h FIFOSamplePipe.h FIFOSampleBuffer.h STTypes.h soundtouch_config.h)
cxxflags="-O2 -ffp-contract=off -DSOUNDTOUCH_FLOAT_SAMPLES -DSOUNDTOUCH_DISABLE_X86_OPTIMIZATIONS"
case "$target" in
native)
    cxx=g++ ar=ar
    ;;
web)
    cxx=em++ ar=emar
    ;;
windows)
    cxx=x86_64-w64-mingw32-g++-posix ar=x86_64-w64-mingw32-ar
    ;;
*)
    echo "$0: no target \"$target\" (native, web or windows)" >&2
    exit 2
    ;;
esac
recipe="SoundTouch for $target: ${units[*]} CXXFLAGS=$cxxflags"

built() {
    [ -f "$prefix/lib/libSoundTouch.a" ] &&
        [ -f "$prefix/share/doc/soundtouch/COPYING.TXT" ] &&
        [ "$(head -n 1 "$prefix/.zax-soundtouch" 2>/dev/null)" = "$recipe" ] &&
        [ -n "$(sed -n 3p "$prefix/.zax-soundtouch" 2>/dev/null)" ]
}
if [ $is_built_only -eq 1 ]; then
    built
    exit
fi
[ -z "$source" ] && built && exit 0

if [ "$target" != web ] && command -v ccache >/dev/null; then
    cxx="ccache $cxx"
fi

mkdir -p "$(dirname "$prefix")"
work=$(mktemp -d "$(dirname "$prefix")/.soundtouch.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -n "$source" ]; then
    cp -a "$source" "$work/"
else
    "$here/debian-source.sh" soundtouch "$work"
fi
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'soundtouch-[0-9]*' | head -n 1)
[ -n "$source_dir" ] || { echo "zax: no soundtouch-VERSION folder in the source" >&2; exit 1; }

out=$work/installed
mkdir -p "$out/objects" "$out/lib" "$out/include/soundtouch" "$out/share/doc/soundtouch"
# Two compilers at a time, as the machine's cores allow.
jobs=$(nproc 2>/dev/null || echo 2)
printf '%s\n' "${units[@]}" | xargs -P "$jobs" -I{} \
    $cxx $cxxflags -I"$source_dir/include" -c "$source_dir/source/SoundTouch/{}.cpp" \
    -o "$out/objects/{}.o"
$ar rcs "$out/lib/libSoundTouch.a" $(printf "$out/objects/%s.o " "${units[@]}")
rm -rf "$out/objects"
for h in "${headers[@]}"; do
    cp "$source_dir/include/$h" "$out/include/soundtouch/"
done
cp "$source_dir/COPYING.TXT" "$out/share/doc/soundtouch/"
if [ -f "$source_dir/debian/changelog" ]; then
    version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
    cp "$source_dir/debian/copyright" "$out/share/doc/soundtouch/"
else
    version=${source_dir##*/soundtouch-}
fi
printf '%s\n%s\n%s\n' "$recipe" "$(basename "$source_dir")" "$version" >"$out/.zax-soundtouch"
rm -rf "$prefix"
mv "$out" "$prefix"
echo "zax: built SoundTouch $version for $target into $prefix"
