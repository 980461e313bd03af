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
# The arguments, that check, the source's work folder and the record are
# tools/debian-library.sh's, which tools/build-libxmp.sh uses too.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
. "$here/debian-library.sh"
library_arguments "$@"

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
    library_no_such_target
    ;;
esac
recipe="SoundTouch for $target: ${units[*]} CXXFLAGS=$cxxflags"

library_stop_if_built .zax-soundtouch lib/libSoundTouch.a share/doc/soundtouch/COPYING.TXT

if [ "$target" != web ] && command -v ccache >/dev/null; then
    cxx="ccache $cxx"
fi

library_source soundtouch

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
library_version "$out/share/doc/soundtouch"
library_put_in_place "$out" .zax-soundtouch SoundTouch
