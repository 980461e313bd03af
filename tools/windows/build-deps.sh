#!/usr/bin/env bash
# Builds the libraries the Windows program links (SDL2, libxmp, SoundTouch,
# zlib, libpng) with MinGW-w64 from Debian's source packages, as static
# libraries under BUILD_DIR/deps (libxmp under BUILD_DIR/libxmp, SoundTouch
# under BUILD_DIR/soundtouch).  Each library is built once: a stamp file
# marks it done, so a second run costs nothing.
#
#   tools/windows/build-deps.sh BUILD_DIR
#
# The sources come from Debian's archive through tools/debian-source.sh (the
# caller has added a deb-src line).
set -euo pipefail

build_dir=$(realpath -m "$1")
toolchain=$(realpath "$(dirname "$0")/../../cmake/mingw-w64.cmake")
fetch_source=$(realpath "$(dirname "$0")/../debian-source.sh")
build_libxmp=$(realpath "$(dirname "$0")/../build-libxmp.sh")
build_soundtouch=$(realpath "$(dirname "$0")/../build-soundtouch.sh")
sources=$build_dir/sources
prefix=$build_dir/deps
host=x86_64-w64-mingw32
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$sources" "$prefix"

# source_dir PACKAGE: the unpacked Debian source of PACKAGE, fetched if needed
# (whichever version the archive serves: tools/debian-source.sh).
source_dir() {
    local dir
    dir=$(find "$sources" -maxdepth 1 -type d -name "$1-[0-9]*" | head -n 1)
    if [ -z "$dir" ]; then
        "$fetch_source" "$1" "$sources" >&2 || exit 1
        dir=$(find "$sources" -maxdepth 1 -type d -name "$1-[0-9]*" | head -n 1)
        [ -n "$dir" ] || { echo "zax: the source of $1 has no folder $1-VERSION" >&2; exit 1; }
    fi
    echo "$dir"
}

# cmake_library NAME PACKAGE [cmake options...]
cmake_library() {
    local name=$1 package=$2; shift 2
    [ -f "$prefix/.$name-done" ] && return 0
    echo "zax: building $name for Windows (once)"
    local src
    src=$(source_dir "$package")
    rm -rf "$build_dir/deps-build/$name"
    cmake -S "$src" -B "$build_dir/deps-build/$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" "$@" >/dev/null
    cmake --build "$build_dir/deps-build/$name" -j "$jobs" >/dev/null
    cmake --install "$build_dir/deps-build/$name" >/dev/null
    touch "$prefix/.$name-done"
}

# zlib: its few C files compiled directly (Debian's source leaves out the
# Windows resource file its CMake build wants).
if [ ! -f "$prefix/.zlib-done" ]; then
    echo "zax: building zlib for Windows (once)"
    src=$(source_dir zlib)
    rm -rf "$build_dir/deps-build/zlib" && mkdir -p "$build_dir/deps-build/zlib" "$prefix/lib" "$prefix/include"
    cp "$src/zconf.h.in" "$prefix/include/zconf.h"
    cp "$src/zlib.h" "$prefix/include/"
    for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
        inftrees trees uncompr zutil; do
        $host-gcc -O2 -I"$prefix/include" -c "$src/$f.c" -o "$build_dir/deps-build/zlib/$f.o"
    done
    $host-ar rcs "$prefix/lib/libz.a" "$build_dir/deps-build/zlib"/*.o
    touch "$prefix/.zlib-done"
fi

cmake_library libpng libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"

# Only what the show uses: video, audio, events.  No joystick, no haptics,
# no tests, no dynamic API (the program is linked statically).
cmake_library sdl2 libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL2_DISABLE_SDL2MAIN=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF \
    -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_FILESYSTEM=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF \
    -DSDL_DIRECTX=OFF -DSDL_RENDER_D3D=OFF -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF

# libxmp, into a prefix of its own, as every build of the program
# takes it: its memory calls going to the sound arena (tools/build-libxmp.sh).
if ! "$build_libxmp" --is-built windows "$build_dir/libxmp"; then
    echo "zax: building libxmp for Windows (once)"
    "$build_libxmp" windows "$build_dir/libxmp" "$(source_dir libxmp)" >/dev/null
fi

# SoundTouch, the time-stretcher, into a prefix of its own with the options
# of every build (tools/build-soundtouch.sh).
if ! "$build_soundtouch" --is-built windows "$build_dir/soundtouch"; then
    echo "zax: building SoundTouch for Windows (once)"
    "$build_soundtouch" windows "$build_dir/soundtouch" "$(source_dir soundtouch)" >/dev/null
fi
