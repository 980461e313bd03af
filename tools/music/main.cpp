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
        double t = 0;
        int bpm = m.bpm;
        for (size_t i = 0; i < m.order.size(); ++i) {
            const xm::pattern& p = m.patterns[m.order[i]];
            if (p.at(0, p.channels - 1).effect == 0x0F && p.at(0, p.channels - 1).param >= 32)
                bpm = p.at(0, p.channels - 1).param;
            t += 15.0 * p.rows / bpm;
        }
        std::printf("make_music: wrote %s (%zu patterns, %zu instruments, %.2f s)\n", path.c_str(),
                    m.patterns.size(), m.instruments.size(), t);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_music: %s\n", e.what());
        return 1;
    }
}
