#!/usr/bin/env bash
# Writes the notices that go with a build of the program passed on: which
# libraries are linked into it, under which licences, where the exact source
# of each is, and the licences' texts.
#
#   tools/notices.sh windows BUILD_WIN OUT
#   tools/notices.sh web XMP_PREFIX SOUNDTOUCH_PREFIX GLIBC_MATH_DIR EMSCRIPTEN_ROOT OUT
#
# windows: the programs of the Windows zip (BUILD_WIN as ./zax windows makes
# it: sources/ holds the Debian sources of SDL2, libpng and zlib, libxmp/ the
# libxmp built by tools/build-libxmp.sh, soundtouch/ the SoundTouch built by
# tools/build-soundtouch.sh), with the MinGW-w64 and GCC run-times of the
# installed cross-compiler.  web: the page's WebAssembly, with libxmp from
# XMP_PREFIX, SoundTouch from SOUNDTOUCH_PREFIX, glibc's maths from GLIBC_MATH_DIR and the
# run-time of the Emscripten in EMSCRIPTEN_ROOT.  Every version is read from what the
# build used: the unpacked sources' changelogs, the installed packages.
set -euo pipefail

root=$(realpath "$(dirname "$0")/..")
fail() { echo "zax: notices: $*" >&2; exit 1; }

# The commit the program was built from, and whether the checkout differed.
project_source() {
    local commit
    if commit=$(git -C "$root" rev-parse HEAD 2>/dev/null); then
        if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
            echo "Zaxamator's git commit $commit, with changes not committed"
        else
            echo "Zaxamator's git commit $commit"
        fi
    else
        echo "Zaxamator's source (not a git checkout: no commit to name)"
    fi
}

# debian_source DIR: "PACKAGE (= VERSION)" of an unpacked Debian source.
debian_source() {
    [ -f "$1/debian/changelog" ] || fail "$1 is not an unpacked Debian source"
    echo "$(dpkg-parsechangelog -l "$1/debian/changelog" -S Source)" \
         "(= $(dpkg-parsechangelog -l "$1/debian/changelog" -S Version))"
}

# installed_source PACKAGE: the source package and version an installed package came from.
installed_source() {
    dpkg-query -W -f='${source:Package} (= ${source:Version})' "$1" 2>/dev/null ||
        fail "the package $1 is not installed"
}

# libxmp as tools/build-libxmp.sh recorded it in PREFIX.
xmp_source() {
    local version
    version=$(sed -n 3p "$1/.zax-libxmp" 2>/dev/null)
    [ -n "$version" ] || fail "$1/.zax-libxmp names no source version"
    echo "libxmp (= $version)"
}

# SoundTouch as tools/build-soundtouch.sh recorded it in PREFIX.
soundtouch_source() {
    local version
    version=$(sed -n 3p "$1/.zax-soundtouch" 2>/dev/null)
    [ -n "$version" ] || fail "$1/.zax-soundtouch names no source version"
    echo "soundtouch (= $version)"
}

# part NAME LICENCE SOURCE: one entry of the list.
part() {
    printf '%s\n    licence: %s\n    source:  %s\n\n' "$1" "$2" "$3"
}

# text TITLE FILE: a licence text, whole, under a title.
text() {
    [ -f "$2" ] || fail "no $2"
    printf '\n%s\n%s\n\n' "$1" "$(printf '%*s' ${#1} '' | tr ' ' '-')"
    cat "$2"
}

# The lines between the GCC Runtime Library Exception's title and its end.
gcc_exception() {
    local exception
    exception=$(sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/^requirements of the license of GCC\.$/p' \
        /usr/share/doc/gcc-mingw-w64-base/copyright)
    [ "$(printf '%s\n' "$exception" | wc -l)" -lt 100 ] ||
        fail "the GCC Runtime Library Exception's end not found"
    printf '%s\n' "$exception"
}

head_lines() {
    cat <<EOF
$1
$(printf '%*s' ${#1} '' | tr ' ' '=')

$2
Zaxamator, free software: you may pass it on and change it under the terms
of the GNU General Public License, version 2 or (at your option) any later
version ($3 holds its text).  Its pictures and music are its
own, made in code by its generators, under the same licence.

These libraries are linked into it, each under its own licence, whose text
follows below.  The source of every part is named exactly: Zaxamator's by
its commit, each library's by the Debian source package it was built from
(apt-get source PACKAGE=VERSION fetches it from Debian's archive).  Whoever
passes this on must offer those sources with it (GPL-2 section 3, LGPL-2.1
section 6).  To rebuild the program with a changed libxmp or SoundTouch, see
docs/HACKING.md in Zaxamator's source ("Licences and rebuilding").

EOF
}

windows_notices() {
    local build=$1 xmp=$1/libxmp st=$1/soundtouch sdl png zlib project libxmp_src st_src sdl_src png_src zlib_src mingw gcc exception
    sdl=$(find "$build/sources" -maxdepth 1 -type d -name 'libsdl2-[0-9]*' | head -n 1)
    png=$(find "$build/sources" -maxdepth 1 -type d -name 'libpng1.6-[0-9]*' | head -n 1)
    zlib=$(find "$build/sources" -maxdepth 1 -type d -name 'zlib-[0-9]*' | head -n 1)
    [ -n "$sdl" ] && [ -n "$png" ] && [ -n "$zlib" ] ||
        fail "no sources of SDL2, libpng and zlib in $build/sources"
    # (each in a variable of its own: a failure stops the script)
    project=$(project_source)
    libxmp_src=$(xmp_source "$xmp")
    st_src=$(soundtouch_source "$st")
    sdl_src=$(debian_source "$sdl")
    png_src=$(debian_source "$png")
    zlib_src=$(debian_source "$zlib")
    mingw=$(installed_source mingw-w64-x86-64-dev)
    gcc="$(installed_source g++-mingw-w64-x86-64-posix), built from"
    gcc+=" $(dpkg-query -W -f='${Built-Using}' g++-mingw-w64-x86-64-posix)"

    head_lines "Zaxamator for Windows: licences and sources" \
        "The programs (zaxamator.exe, zaxamator-raw.exe, zaxamator-wav.exe) are" COPYING.txt
    part "Zaxamator" "GPL-2.0-or-later" "$project"
    part "libxmp (in zaxamator.exe and zaxamator-wav.exe)" \
        "LGPL-2.1-or-later; most of its files MIT, md5.c public domain" "$libxmp_src"
    part "SoundTouch (in zaxamator.exe)" "LGPL-2.1-or-later" "$st_src"
    part "SDL2 (in zaxamator.exe)" "Zlib" "$sdl_src"
    part "libpng" "libpng-2.0 (the PNG Reference Library License, version 2)" "$png_src"
    part "zlib" "Zlib" "$zlib_src"
    part "MinGW-w64 run-time and winpthreads" \
        "ZPL-2.1; some files public domain, MIT or BSD (the list below)" "$mingw"
    part "libstdc++ and libgcc (GCC's C++ and C run-time)" \
        "GPL-3.0-or-later WITH GCC-exception-3.1" "$gcc"
    text "libxmp: every file's licence (Debian's copyright file)" "$xmp/share/doc/libxmp/copyright"
    text "libxmp: the GNU Lesser General Public License, version 2.1" \
        "$xmp/share/doc/libxmp/COPYING.LIB"
    text "SoundTouch: every file's licence (Debian's copyright file)" \
        "$st/share/doc/soundtouch/copyright"
    text "SoundTouch: the GNU Lesser General Public License, version 2.1 (its COPYING.TXT)" \
        "$st/share/doc/soundtouch/COPYING.TXT"
    text "SDL2: its licence" "$sdl/LICENSE.txt"
    text "SDL2: every file's licence (Debian's copyright file)" "$sdl/debian/copyright"
    text "libpng: its licence" "$png/LICENSE"
    text "zlib: its licence" "$zlib/LICENSE"
    text "MinGW-w64: every file's licence (Debian's copyright file)" \
        /usr/share/doc/mingw-w64-x86-64-dev/copyright
    exception=$(gcc_exception)
    printf '\n%s\n%s\n\n%s\n' "GCC's run-time: the GCC Runtime Library Exception" \
        "-------------------------------------------------" "$exception"
    text "GCC's run-time: the GNU General Public License, version 3" /usr/share/common-licenses/GPL-3
}

web_notices() {
    local xmp=$1 st=$2 math=$3 emroot project libxmp_src st_src math_src emscripten
    [ -d "$4/system/lib" ] || fail "no Emscripten at \"$4\""
    emroot=$(realpath "$4")
    [ -f "$math/.zax-source" ] || fail "$math/.zax-source names no glibc source"
    project=$(project_source)
    libxmp_src=$(xmp_source "$xmp")
    st_src=$(soundtouch_source "$st")
    math_src=$(cat "$math/.zax-source")
    if [ "$emroot" = /usr/share/emscripten ]; then
        emscripten=$(installed_source emscripten)
    else
        emscripten="Emscripten $(cat "$emroot/emscripten-version.txt"), $emroot"
    fi

    head_lines "Zaxamator in a web browser: licences and sources" \
        "The page and its program (zaxamator.wasm, zaxamator.js) are" COPYING.txt
    part "Zaxamator" "GPL-2.0-or-later" "$project"
    part "libxmp" "LGPL-2.1-or-later; most of its files MIT, md5.c public domain" "$libxmp_src"
    part "SoundTouch" "LGPL-2.1-or-later" "$st_src"
    part "glibc's sine, cosine and arc tangent (s_sin.c, s_sincos.c, s_atan.c, branred.c, sincostab.c)" \
        "LGPL-2.1-or-later" "$math_src"
    part "Emscripten's run-time: its JavaScript and its own C libraries (html5, GL, OpenAL, sockets, stubs), musl libc, libc++ and libc++abi, compiler-rt, dlmalloc" \
        "MIT or NCSA (Emscripten's own); MIT (musl); Apache-2.0 WITH LLVM-exception (libc++, libc++abi, compiler-rt); CC0-1.0 (dlmalloc)" \
        "$emscripten"
    text "libxmp: every file's licence (Debian's copyright file)" "$xmp/share/doc/libxmp/copyright"
    text "SoundTouch: every file's licence (Debian's copyright file)" \
        "$st/share/doc/soundtouch/copyright"
    text "libxmp, SoundTouch and glibc: the GNU Lesser General Public License, version 2.1" \
        "$math/COPYING.LIB"
    text "musl libc: its licence" "$emroot/system/lib/libc/musl/COPYRIGHT"
    if [ -f "$emroot/LICENSE" ]; then
        text "Emscripten: its licence and its parts'" "$emroot/LICENSE"
    else
        text "Emscripten: every file's licence (Debian's copyright file)" \
            /usr/share/doc/emscripten/copyright
        text "The Apache License, version 2.0 (libc++, libc++abi, compiler-rt)" \
            /usr/share/common-licenses/Apache-2.0
    fi
}

case "${1:-}" in
windows)
    [ $# -eq 3 ] || fail "usage: $0 windows BUILD_WIN OUT"
    windows_notices "$2" >"$3.partial"
    mv "$3.partial" "$3"
    ;;
web)
    [ $# -eq 6 ] ||
        fail "usage: $0 web XMP_PREFIX SOUNDTOUCH_PREFIX GLIBC_MATH_DIR EMSCRIPTEN_ROOT OUT"
    web_notices "$2" "$3" "$4" "$5" >"$6.partial"
    mv "$6.partial" "$6"
    ;;
*)
    echo "usage: $0 windows BUILD_WIN OUT |" \
         "web XMP_PREFIX SOUNDTOUCH_PREFIX GLIBC_MATH_DIR EMSCRIPTEN_ROOT OUT" >&2
    exit 2
    ;;
esac
