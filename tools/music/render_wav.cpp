// zaxamator-wav — render an XM module once through libxmp into a WAV file, for listening to
// the show's music without running the show.
//
//   zaxamator-wav [--positions] IN.xm OUT.wav
//
// 44100 Hz, stereo, signed 16-bit, libxmp's default mixer settings (those the show plays with).
// libxmp never stops by itself: rendering stops when its loop count goes above 0, i.e. when
// the song has played once. Prints the duration and the peak level; with --positions also the
// peak and RMS level of every position of the order list.
#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void put16(std::FILE* f, unsigned v) {
    std::fputc(int(v & 0xFF), f);
    std::fputc(int((v >> 8) & 0xFF), f);
}
void put32(std::FILE* f, uint32_t v) {
    put16(f, v & 0xFFFF);
    put16(f, v >> 16);
}

double db(double x) { return x > 0 ? 20.0 * std::log10(x) : -999.0; }

struct level_stats {
    int peak = 0;
    double sum_sq = 0;
    uint64_t n = 0;
    void add(int v) {
        int a = v < 0 ? -v : v;
        if (a > peak) peak = a;
        sum_sq += double(v) * v;
        ++n;
    }
    double rms() const { return n ? std::sqrt(sum_sq / double(n)) : 0.0; }
};

}  // namespace

int main(int argc, char** argv) {
    bool positions = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--positions") == 0)
            positions = true;
        else
            args.emplace_back(argv[i]);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: zaxamator-wav [--positions] IN.xm OUT.wav\n");
        return 2;
    }
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, args[0].c_str()) != 0) {
        std::fprintf(stderr, "zaxamator-wav: cannot load %s\n", args[0].c_str());
        xmp_free_context(ctx);
        return 1;
    }
    const int rate = 44100;
    if (xmp_start_player(ctx, rate, 0) != 0) {
        std::fprintf(stderr, "zaxamator-wav: cannot start the player\n");
        xmp_release_module(ctx);
        xmp_free_context(ctx);
        return 1;
    }
    std::FILE* f = std::fopen(args[1].c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "zaxamator-wav: cannot write %s\n", args[1].c_str());
        return 1;
    }
    std::fwrite("RIFF\0\0\0\0WAVEfmt ", 1, 16, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, rate);
    put32(f, rate * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data\0\0\0\0", 1, 8, f);

    level_stats all;
    std::vector<level_stats> per_pos;
    std::vector<int> pos_pattern;
    std::vector<double> pos_start;
    uint64_t frames = 0;
    uint64_t clipped = 0;
    xmp_frame_info fi;
    while (xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &fi);
        if (fi.loop_count > 0) break;
        const int16_t* s = static_cast<const int16_t*>(fi.buffer);
        const int n = fi.buffer_size / 2;
        if (fi.pos >= int(per_pos.size())) {
            per_pos.resize(size_t(fi.pos) + 1);
            pos_pattern.resize(size_t(fi.pos) + 1, -1);
            pos_start.resize(size_t(fi.pos) + 1, 0.0);
        }
        if (pos_pattern[size_t(fi.pos)] < 0) {
            pos_pattern[size_t(fi.pos)] = fi.pattern;
            pos_start[size_t(fi.pos)] = double(frames) / rate;
        }
        for (int i = 0; i < n; ++i) {
            all.add(s[i]);
            per_pos[size_t(fi.pos)].add(s[i]);
            if (s[i] == 32767 || s[i] == -32768) ++clipped;
            put16(f, uint16_t(s[i]));
        }
        frames += uint64_t(n / 2);
    }
    const uint32_t data_bytes = uint32_t(frames * 4);
    std::fseek(f, 4, SEEK_SET);
    put32(f, 36 + data_bytes);
    std::fseek(f, 40, SEEK_SET);
    put32(f, data_bytes);
    std::fclose(f);

    std::printf("duration %.3f s\n", double(frames) / rate);
    std::printf("peak %d (%.2f dBFS), rms %.2f dBFS, clipped samples %llu\n", all.peak,
                db(all.peak / 32768.0), db(all.rms() / 32768.0),
                static_cast<unsigned long long>(clipped));
    if (positions) {
        for (size_t p = 0; p < per_pos.size(); ++p)
            std::printf("pos %3zu pattern %3d at %7.3f s: peak %6.2f dBFS rms %6.2f dBFS\n", p,
                        pos_pattern[p], pos_start[p], db(per_pos[p].peak / 32768.0),
                        db(per_pos[p].rms() / 32768.0));
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return 0;
}
