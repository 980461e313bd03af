// zaxamator-flashes: counts the flashes a viewer is shown, by the
// general-flash rule of the web's accessibility guidelines
// (viewer/flash_rule.h), part by part, in the show itself (run here on
// the simulated clock, plain or as --dim-flashes dims it) or in a recording.
//
//   zaxamator-flashes [--dim-flashes] [--data DIR] [--stretches FILE]
//   zaxamator-flashes RECORDING
//
// --stretches writes the stretches of the show where some second holds more
// than three flashes, in ticks of 1/140 s, for the page's timeline.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/demo_sequence.h"
#include "player/show_clock.h"
#include "show_light.h"

namespace {

constexpr int64_t ns_per_tick = 1'000'000'000 / show_ticks_per_second;

int64_t ticks_of(int64_t ns) { return ns * show_ticks_per_second / 1'000'000'000; }
int64_t ns_of(int64_t ticks) { return ticks * 1'000'000'000 / show_ticks_per_second; }
std::string time_of(int64_t ns) { return format_show_time(ticks_of(ns)); }

int usage() {
    std::fputs("usage: zaxamator-flashes [--dim-flashes] [--data DIR] [--stretches FILE]\n"
               "       zaxamator-flashes RECORDING\n",
               stderr);
    return 2;
}

double mean_light_of(const std::vector<light_sample>& frames) {
    double total = 0;
    for (const light_sample& frame : frames) total += frame.light.mean;
    return frames.empty() ? 0 : total / double(frames.size());
}

// One line for a stretch of time: its transitions and the most flashes in
// any second that starts in it.
void report_stretch(const std::string& name, const std::vector<flash_transition>& transitions,
                    int64_t from_ns, int64_t to_ns) {
    const auto in = std::count_if(transitions.begin(), transitions.end(), [&](const auto& t) {
        return t.time_ns >= from_ns && t.time_ns < to_ns;
    });
    const flash_peak peak = most_flashes_in_a_second(transitions, from_ns, to_ns);
    std::printf("%-14s %5ld transitions, at most %d flashes in a second", name.c_str(), long(in),
                peak.flashes);
    if (peak.flashes > 0) std::printf(" (from %s)", time_of(peak.at_ns).c_str());
    std::printf("%s\n", peak.flashes > flashes_per_second_allowed ? "  over the limit" : "");
}

bool write_stretches(const std::string& path, const std::vector<flash_stretch>& stretches) {
    std::ofstream out(path, std::ios::binary);
    out << "[";
    for (size_t i = 0; i < stretches.size(); ++i)
        out << (i ? ", " : "") << "[" << ticks_of(stretches[i].from_ns) << ", "
            << ticks_of(stretches[i].to_ns) + 1 << "]";
    out << "]\n";
    return bool(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    bool dim = false;
    std::string data_dir = ZAX_DATA_DIR, stretches_file, recording;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dim-flashes") {
            dim = true;
        } else if ((arg == "--data" || arg == "--stretches") && i + 1 < argc) {
            (arg == "--data" ? data_dir : stretches_file) = argv[++i];
        } else if (arg.rfind("-", 0) != 0 && recording.empty()) {
            recording = arg;
        } else {
            return usage();
        }
    }
    if (!recording.empty() && (dim || !stretches_file.empty())) return usage();
    // The show runs in its data folder: a file named here stays named from here.
    if (!stretches_file.empty()) stretches_file = std::filesystem::absolute(stretches_file).string();

    const show_light light = recording.empty() ? measure_show(data_dir, dim)
                                               : measure_recording(recording);
    if (!light.error.empty()) {
        std::fprintf(stderr, "zaxamator-flashes: %s\n", light.error.c_str());
        return 1;
    }
    const std::vector<flash_transition> transitions = flash_transitions(light.frames);
    const int64_t end_ns = light.frames.back().time_ns + ns_per_tick;
    std::printf("%s: %zu frames%s, mean light %.4f\n",
                recording.empty() ? (dim ? "the show with --dim-flashes" : "the show")
                                  : recording.c_str(),
                light.frames.size(),
                dim ? (" (" + std::to_string(light.dimmed_frames) + " dimmed)").c_str() : "",
                mean_light_of(light.frames));
    if (recording.empty())
        for (int part = 0; part < demo_part_count; ++part) {
            const int64_t to = part + 1 < demo_part_count ? ns_of(demo_part_start(part + 1))
                                                          : end_ns;
            report_stretch(demo_part_name(part), transitions, ns_of(demo_part_start(part)), to);
        }
    report_stretch("whole", transitions, 0, end_ns);
    const std::vector<flash_stretch> stretches = flashing_stretches(transitions);
    for (const flash_stretch& s : stretches)
        std::printf("over the limit from %s to %s\n", time_of(s.from_ns).c_str(),
                    time_of(s.to_ns).c_str());
    if (!stretches_file.empty() && !write_stretches(stretches_file, stretches)) {
        std::fprintf(stderr, "zaxamator-flashes: cannot write %s\n", stretches_file.c_str());
        return 1;
    }
    return 0;
}
