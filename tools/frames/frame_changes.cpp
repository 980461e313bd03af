// zaxamator-frame-changes REFERENCE NOW [FIRST_TICKS]: which of the show's
// parts draw other frames than the kept reference (two frame logs of the
// whole show under the simulated clock), and from when; with FIRST_TICKS,
// the first changed frame of each such part written there, one tick a line,
// for ./zax frames to picture.  Status 0 when every frame is the same, 1
// when some differ, 2 when a log cannot be read.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/demo_sequence.h"

namespace {

// Platform tick -> the frame's hash ("tick show-tick hash" lines).
bool read_log(const char* path, std::map<long long, std::string>& frames) {
    std::ifstream file(path);
    if (!file) return false;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        long long tick = 0, show_tick = 0;
        std::string hash;
        if (fields >> tick >> show_tick >> hash) frames[tick] = hash;
    }
    return true;
}

int part_at(long long tick) {
    int part = 0;
    while (part + 1 < demo_part_count && demo_part_start(part + 1) <= tick) ++part;
    return part;
}

std::string time_text(long long tick) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%05.2f", tick / 8400, double(tick % 8400) / 140);
    return text;
}

struct part_changes {
    long long first = -1, last = -1;
    int changed = 0, frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zaxamator-frame-changes REFERENCE NOW [FIRST_TICKS]\n");
        return 2;
    }
    std::map<long long, std::string> before, after;
    for (auto [path, log] : {std::pair{argv[1], &before}, {argv[2], &after}})
        if (!read_log(path, *log)) {
            std::fprintf(stderr, "zaxamator-frame-changes: cannot read %s\n", path);
            return 2;
        }
    std::vector<part_changes> parts(demo_part_count);
    std::map<long long, bool> ticks;
    for (const auto& [tick, hash] : before) ticks[tick] = true;
    for (const auto& [tick, hash] : after) ticks[tick] = true;
    for (const auto& [tick, unused] : ticks) {
        part_changes& p = parts[size_t(part_at(tick))];
        ++p.frames;
        auto b = before.find(tick), a = after.find(tick);
        if (b != before.end() && a != after.end() && b->second == a->second) continue;
        ++p.changed;
        if (p.first < 0) p.first = tick;
        p.last = tick;
    }
    std::ofstream first_ticks;
    if (argc > 3) first_ticks.open(argv[3]);
    int changed_parts = 0;
    for (int part = 0; part < demo_part_count; ++part) {
        const part_changes& p = parts[size_t(part)];
        if (p.changed == 0) continue;
        ++changed_parts;
        std::printf("  %-13s %5d of %5d frames changed, from %s (%lldt) to %s (%lldt)\n",
                    demo_part_name(part).c_str(), p.changed, p.frames, time_text(p.first).c_str(),
                    p.first, time_text(p.last).c_str(), p.last);
        if (first_ticks) first_ticks << p.first << "\n";
    }
    if (changed_parts == 0) std::printf("  every frame as the reference\n");
    return changed_parts == 0 ? 0 : 1;
}
