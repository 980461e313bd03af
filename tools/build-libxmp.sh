#!/usr/bin/env bash
# Builds libxmp from Debian's source package as a static library whose
# memory calls go to the program's sound arena (src/pc/sound_arena.cpp):
# the same source and the same options for every build of the program.
#
#   tools/build-libxmp.sh [--is-built] native|web|windows PREFIX [SOURCE]
#
# native: the host's gcc; web: Emscripten; windows: MinGW-w64.  The library
# is installed into PREFIX (include/xmp.h, lib/libxmp.a), built in a folder
# of its own beside PREFIX and renamed into place when whole, so neither
# Ctrl-C nor a failed step leaves half a library behind.  SOURCE is an
# unpacked libxmp source folder to build from (copied, left as it is), built
# even when PREFIX holds a library already (a changed libxmp, say); without
# it the source is fetched with tools/debian-source.sh.
#
# PREFIX/.zax-libxmp records how the library was built (its first line), the
# source folder and the Debian source version it was built from; a library
# built otherwise (before the arena, or with other options) is built again.
# The source's licence texts go beside it, for the notices of what the
# program carries: PREFIX/share/doc/libxmp/COPYING.LIB (the LGPL 2.1) and
# copyright (Debian's, naming every file's licence).
# --is-built only says, by its exit status, whether PREFIX is up to date.
# The arguments, that check, the source's work folder and the record are
# tools/debian-library.sh's, which tools/build-soundtouch.sh uses too.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
. "$here/debian-library.sh"
library_arguments "$@"

# Every allocation libxmp makes and frees itself, renamed (libxmp 4.5 calls
# strdup for the paths it keeps); and its random numbers, whose state must
# be in the arena too (random waveforms would not replay otherwise).
arena_flags="-Dmalloc=sound_arena_malloc -Dcalloc=sound_arena_calloc"
arena_flags+=" -Drealloc=sound_arena_realloc -Dfree=sound_arena_free -Dstrdup=sound_arena_strdup"
arena_flags+=" -Drand=sound_arena_rand"
# The XM player needs neither the depackers nor ProWizard.
options=(--enable-static --disable-shared --disable-depackers --disable-prowizard)
cflags="-O2 $arena_flags"
configure=(./configure)
make=(make)
case "$target" in
native)
    cc=gcc
    ;;
web)
    configure=(emconfigure ./configure --host=wasm32-unknown-emscripten)
    make=(emmake make)
    cc=emcc
    ;;
windows)
    configure+=(--host=x86_64-w64-mingw32)
    cc=x86_64-w64-mingw32-gcc
    cflags+=" -DBUILDING_STATIC"
    ;;
*)
    library_no_such_target
    ;;
esac
recipe="libxmp for $target: ${options[*]} CFLAGS=$cflags"

library_stop_if_built .zax-libxmp lib/libxmp.a share/doc/libxmp/COPYING.LIB

# The compiler cache serves a second build (another clone, a fresh build
# folder) for gcc and MinGW; Emscripten's own cache wrapper is another matter.
if [ "$target" != web ] && command -v ccache >/dev/null; then
    cc="ccache $cc"
fi

library_source libxmp
jobs=$(nproc 2>/dev/null || echo 2)
(
    cd "$source_dir"
    make distclean >/dev/null 2>&1 || true  # a source folder another build used
    "${configure[@]}" "${options[@]}" --prefix="$prefix" CC="$cc" CFLAGS="$cflags"
    "${make[@]}" -j "$jobs"
    "${make[@]}" install DESTDIR="$work/installed"
)
# The licence texts beside the library, for the notices of what the program carries.
doc=$work/installed$prefix/share/doc/libxmp
mkdir -p "$doc"
cp "$source_dir/docs/COPYING.LIB" "$doc/"
library_version "$doc"
library_put_in_place "$work/installed$prefix" .zax-libxmp libxmp
