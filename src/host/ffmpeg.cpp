// The ffmpeg program as the capture's encoder: its command line and the
// waiting for it.  See ffmpeg.h; the process itself is started and watched
// by encoder_process_posix.cpp or encoder_process_win32.cpp.
#include "host/ffmpeg.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "host/capture.h"
#include "host/yuv_convert.h"
#include "pc/host/audio.h"
#include "pc/video.h"

std::vector<std::string> ffmpeg_arguments(const std::string& ffmpeg,
                                          const capture_settings& settings,
                                          const std::string& container,
                                          const std::string& output_path) {
    // At twice the screen's size the capture hands over finished YUV 4:2:0
    // frames (host/yuv_convert.h), the same ffmpeg's scaler would make:
    // nothing is left for ffmpeg to do before the encoder.
    const bool converted = settings.width == doubled_width && settings.height == doubled_height;
    const std::string size =
        converted ? std::to_string(doubled_width) + "x" + std::to_string(doubled_height)
                  : std::to_string(screen_width) + "x" + std::to_string(screen_height);
    const std::string rate = std::to_string(settings.frame_rate);
    // Nearest neighbour keeps every pixel a sharp block.  Players that find
    // no colour tags take pictures under 720 lines for BT.601 and larger
    // ones for BT.709: convert by the same rule and tag it, so every player
    // shows the right colours.
    const bool hd = settings.height >= 720;
    const std::string matrix = hd ? "bt709" : "bt601";
    const std::string matrix_tag = hd ? "bt709" : "smpte170m";
    const std::string aspect = "setsar=" + std::to_string(settings.pixel_aspect_width) + "/" +
                               std::to_string(settings.pixel_aspect_height);
    const std::string filter = converted ? aspect
                                         : "scale=" + std::to_string(settings.width) + ":" +
                                               std::to_string(settings.height) +
                                               ":flags=neighbor:out_color_matrix=" + matrix +
                                               ":out_range=tv," + aspect + ",format=yuv420p";
    // Both inputs are described in full, so ffmpeg need not read ahead to
    // probe them: a probe reading seconds of one pipe before the other would
    // stall both processes.
    const std::vector<std::string> unprobed = {"-probesize",         "32", "-analyzeduration", "0",
                                               "-thread_queue_size", "64"};
    std::vector<std::string> args = {ffmpeg,      "-hide_banner", "-nostdin",
                                     "-loglevel", "error",        "-y"};
    args.insert(args.end(), unprobed.begin(), unprobed.end());
    const std::vector<std::string> video_input = {"-f",
                                                  "rawvideo",
                                                  "-pixel_format",
                                                  converted ? "yuv420p" : "bgr0",
                                                  "-video_size",
                                                  size,
                                                  "-framerate",
                                                  rate,
                                                  "-i",
                                                  "pipe:3"};
    args.insert(args.end(), video_input.begin(), video_input.end());
    args.insert(args.end(), unprobed.begin(), unprobed.end());
    const std::vector<std::string> rest = {
        "-f",
        "s16le",
        "-ar",
        std::to_string(sound_mix_rate),
        "-ac",
        "2",
        "-i",
        "pipe:4",
        "-map",
        "0:v:0",
        "-map",
        "1:a:0",
        "-vf",
        filter,
        "-c:v",
        "libx264",
        "-preset",
        settings.x264_preset,
        "-crf",
        std::to_string(settings.x264_crf),
        "-colorspace",
        matrix_tag,
        "-color_primaries",
        "bt709",
        "-color_trc",
        "bt709",
        "-color_range",
        "tv",
        "-c:a",
        "aac",
        "-b:a",
        settings.audio_bitrate,
    };
    args.insert(args.end(), rest.begin(), rest.end());
    if (container == "mp4") {
        args.push_back("-movflags");
        args.push_back("+faststart");
    }
    args.insert(args.end(), {"-f", container});
    // "file:" so that nothing in the name can be read as another protocol or
    // an option; the name itself is absolute.
    args.push_back("file:" + output_path);
    return args;
}

std::string wait_for_encoder(pid_t child, int stall_ms, const std::function<uint64_t()>& progress) {
    using clock = std::chrono::steady_clock;
    uint64_t mark = progress();
    clock::time_point changed = clock::now();
    bool hung = false;
    std::string how;
    while (!encoder_ended(child, 5, how)) {
        if (hung) continue;
        if (uint64_t now_mark = progress(); now_mark != mark) {
            mark = now_mark;
            changed = clock::now();
        } else if (clock::now() - changed > std::chrono::milliseconds(stall_ms)) {
            stop_encoder(child);
            hung = true;
        }
    }
    if (!hung) return how;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g s", stall_ms / 1000.0);
    return "ffmpeg wrote nothing for " + std::string(seconds) +
           " after its input ended and was stopped";
}

// Read from the start: the child that wrote the file has ended, so the
// offset it shared is no one's any more.
std::string last_lines(int fd, int count) {
    std::string text;
    char block[4096];
    if (lseek(fd, 0, SEEK_SET) != 0) return {};
    for (int n; (n = int(read(fd, block, sizeof block))) > 0;) text.append(block, size_t(n));
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(line);
    std::string tail;
    for (size_t i = lines.size() > size_t(count) ? lines.size() - count : 0; i < lines.size(); ++i)
        tail += "\n  " + lines[i];
    return tail;
}
