// make_music OUTDIR — compose Zaxamator's own music and write it to OUTDIR/ZEDAV.XM.
// Deterministic: the same bytes on every run (see music.h).
#include <cstdio>
#include <exception>
#include <string>

#include "music/music.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_music OUTDIR\n");
        return 2;
    }
    try {
        const xm::module_data m = music::compose();
        const std::string path = std::string(argv[1]) + "/ZEDAV.XM";
        std::string error;
        if (!xm::write_file(m, path, &error)) {
            std::fprintf(stderr, "make_music: %s\n", error.c_str());
            return 1;
        }
        // The song's length as libxmp plays it at 44100 Hz: speed 6, the tempo of the last Fxx.
        double t = 0;
        int bpm = m.bpm;
        for (uint8_t index : m.order) {
            const xm::pattern& p = m.patterns[index];
            for (int r = 0; r < p.rows; ++r) {
                for (int c = 0; c < p.channels; ++c)
                    if (p.at(r, c).effect == 0x0F && p.at(r, c).param >= 32) bpm = p.at(r, c).param;
                t += 6 * double(int(44100.0 * 2.5 / bpm)) / 44100.0;  // whole frames a tick
            }
        }
        std::printf("make_music: wrote %s (%zu patterns, %zu instruments, %.2f s)\n", path.c_str(),
                    m.patterns.size(), m.instruments.size(), t);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_music: %s\n", e.what());
        return 1;
    }
}
