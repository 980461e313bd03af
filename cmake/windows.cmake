# The libraries of the Windows build: SDL2 and libpng + zlib, built as static
# libraries into ZAX_WINDOWS_DEPS by tools/windows/build-deps.sh (libxmp, with
# the sound arena, into a prefix of its own: ZAX_XMP_PREFIX).
# They appear under the same target names as the native build's pkg-config
# modules, so the rest of the build is the same for both.
set(ZAX_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Static Windows libraries")

find_package(SDL2 CONFIG REQUIRED PATHS ${ZAX_WINDOWS_DEPS} NO_DEFAULT_PATH
             NO_CMAKE_FIND_ROOT_PATH)
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL2 INTERFACE SDL2::SDL2-static)
# The program keeps its own main(): a console program, so the menu has a console.
target_compile_definitions(PkgConfig::SDL2 INTERFACE SDL_MAIN_HANDLED)

add_library(PkgConfig::PNG INTERFACE IMPORTED)
target_include_directories(PkgConfig::PNG INTERFACE ${ZAX_WINDOWS_DEPS}/include)
target_link_libraries(PkgConfig::PNG INTERFACE ${ZAX_WINDOWS_DEPS}/lib/libpng16.a
                                               ${ZAX_WINDOWS_DEPS}/lib/libz.a)

# One .exe each, with nothing beside it: the C and C++ runtimes and the
# threads library linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
# winmm: the 1 ms timer resolution of the real clock.
link_libraries(winmm)


# GCC 12's -Wrestrict misreads libstdc++'s own string concatenation at -O2
# (GCC bug 105329); the native build keeps the warning.
add_compile_options(-Wno-restrict)

# The stand-in encoder the Wine tests capture with.
add_executable(zax_fake_ffmpeg tests/windows/fake_ffmpeg.cpp)
