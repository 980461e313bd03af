// The ffmpeg program as the capture's encoder: its command line and the
// waiting for it.  See ffmpeg.h; the process itself is started and watched
// by encoder_process_posix.cpp or encoder_process_win32.cpp.
#include "host/recording/ffmpeg.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "host/recording/capture.h"
#include "host/recording/yuv_convert.h"
#include "viewer/capture_format.h"
#include "pc/host/audio.h"
#include "pc/video.h"

bool encoder_takes_rgb(const capture_settings& settings, const capture_format& format) {
    return settings.lossless || format.animation;
}

namespace {

using argument_list = std::vector<std::string>;

void add(argument_list& args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
}

// The two inputs, described in full, so ffmpeg need not read them to find
// out what they hold: a probe reading one pipe before the other would stall
// both processes (the big pictures fill their queue long before a tenth of
// a second of sound is there).  The picture on descriptor 3, the sound on 4.
void add_inputs(argument_list& args, const capture_settings& settings,
                const capture_format& format, bool rgb) {
    const capture_size& size = settings.size;
    const std::string video_size = std::to_string(size.width) + "x" + std::to_string(size.height);
    // ffmpeg queues up to this many frames read ahead of its encoder: a few
    // dozen small ones, but no more than about 24 MB of the big ones.
    const size_t frame_bytes = rgb ? size_t(size.width) * size.height * 4
                                   : size_t(size.width) * size.height * 3 / 2;
    const size_t read_ahead = std::clamp<size_t>((24u << 20) / frame_bytes, 2, 64);
    add(args, {"-nofind_stream_info", "-probesize", "32", "-analyzeduration", "0",
               "-thread_queue_size", std::to_string(read_ahead)});
    add(args, {"-f", "rawvideo", "-pixel_format", rgb ? "bgr0" : "yuv420p", "-video_size",
               video_size, "-framerate", std::to_string(settings.frame_rate), "-i", "pipe:3"});
    if (format.sound) {
        add(args, {"-nofind_stream_info", "-probesize", "32", "-analyzeduration", "0",
                   "-thread_queue_size", "64"});
        add(args, {"-f", "s16le", "-ar", std::to_string(sound_mix_rate), "-ac", "2", "-i",
                   "pipe:4", "-map", "0:v:0", "-map", "1:a:0"});
    } else {
        add(args, {"-map", "0:v:0"});
    }
}

// The picture's codec and its quality, by the file's kind and
// --capture-quality.
void add_video_codec(argument_list& args, const capture_settings& settings,
                     const capture_format& format) {
    const std::string extension = format.extension;
    const std::string share_rate = std::to_string(share_video_kbps) + "k";
    const std::string share_buffer = std::to_string(share_video_kbps / 2) + "k";
    if (extension == ".gif") {
        // The first of two passes: every frame kept exactly, so that the
        // palette can be made for the whole clip before the GIF is written
        // (gif_palette_arguments, gif_arguments).
        add(args, {"-c:v", "libx264rgb", "-preset", "ultrafast", "-qp", "0", "-f", "matroska"});
    } else if (extension == ".webp") {
        // Animated WebP takes RGB with alpha; it loops like a GIF.
        add(args, {"-pix_fmt", "bgra", "-c:v", "libwebp_anim", "-loop", "0"});
        if (settings.lossless)
            add(args, {"-lossless", "1"});
        else
            add(args, {"-lossless", "0", "-quality",
                       settings.share ? "60" : settings.small ? "75" : "90"});
        add(args, {"-f", "webp"});
    } else if (settings.lossless) {
        // x264's lossless RGB mode: the picture decodes to exactly the RGB
        // it was given, several times faster than FFV1.
        add(args, {"-c:v", "libx264rgb", "-preset", "ultrafast", "-qp", "0"});
    } else if (extension == ".webm") {
        // VP9 at constant quality; its real-time mode is the only one that
        // keeps up with the show on two cores, a slower one for "small".
        // To share: constrained quality, the bitrate at most the cap over the clip.
        add(args, {"-c:v", "libvpx-vp9", "-b:v", settings.share ? share_rate : "0", "-crf",
                   settings.small ? "34" : settings.share ? "32" : "30", "-row-mt", "1",
                   "-deadline", settings.small ? "good" : "realtime", "-cpu-used",
                   settings.small ? "2" : "8"});
    } else {
        add(args, {"-c:v", "libx264", "-preset", settings.x264_preset, "-crf",
                   std::to_string(settings.x264_crf)});
        // To share: x264's rate control holds the bitrate under the cap
        // over every half second (its buffer), so 10 s can never run over.
        if (settings.share) add(args, {"-maxrate", share_rate, "-bufsize", share_buffer});
    }
}

// The sound's codec, by the container.
void add_sound_codec(argument_list& args, const capture_settings& settings,
                     const capture_format& format) {
    const std::string extension = format.extension;
    if (extension == ".mp4")
        add(args, {"-c:a", "aac", "-b:a", settings.audio_bitrate});
    else if (extension == ".webm")
        // Opus plays at 48 kHz only: resampled once, here, with SoX's resampler.
        add(args, {"-c:a", "libopus", "-b:a", settings.share ? share_audio_bitrate : "192k",
                   "-af", "aresample=48000:resampler=soxr"});
    else
        // In blocks of 1024 (23 ms) rather than FLAC's usual 105 ms: ffmpeg
        // takes the picture only as far as the sound has been encoded,
        // and the big pictures leave it little read-ahead.
        add(args, {"-c:a", "flac", "-frame_size", "1024"});
}

}  // namespace

std::vector<std::string> ffmpeg_arguments(const std::string& ffmpeg,
                                          const capture_settings& settings,
                                          const capture_format& format,
                                          const std::string& output_path) {
    // The capture hands over finished frames at the size of the file: YUV
    // 4:2:0 for the video codecs (host/recording/rgb_to_yuv.h), the same ffmpeg's
    // scaler would make, or RGB where the file keeps RGB (lossless, and the
    // animated pictures, which choose their own colours).  ffmpeg only encodes.
    const capture_size& size = settings.size;
    const bool rgb = encoder_takes_rgb(settings, format);
    const std::string extension = format.extension;
    argument_list args = {ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    add_inputs(args, settings, format, rgb);
    // The frame rate of the file, which ffmpeg would otherwise guess (as 25)
    // for an input it has not probed; the frames' times are already on it.
    add(args, {"-vf",
               "setsar=" + std::to_string(size.pixel_aspect_width) + "/" +
                   std::to_string(size.pixel_aspect_height),
               "-r", std::to_string(settings.frame_rate)});
    add_video_codec(args, settings, format);
    // Players that find no colour tags take pictures under 720 lines for
    // BT.601 and larger ones for BT.709: the capture converts by the same
    // rule and tags it, so every player shows the right colours.
    if (!rgb)
        add(args, {"-colorspace", size.height >= 720 ? "bt709" : "smpte170m", "-color_primaries",
                   "bt709", "-color_trc", "bt709", "-color_range", "tv"});
    if (format.sound) add_sound_codec(args, settings, format);
    if (extension == ".mp4") add(args, {"-movflags", "+faststart"});
    if (extension != ".gif") add(args, {"-f", format.muxer});
    // "file:" so that nothing in the name can be read as another protocol or
    // an option; the name itself is absolute.
    args.push_back("file:" + output_path);
    return args;
}

std::vector<std::string> gif_palette_arguments(const std::string& ffmpeg,
                                               const std::string& frames_path,
                                               const std::string& palette_path) {
    // One palette for the whole clip, from every pixel of every frame.
    // (The progress reports on standard error show the capture it is at work.)
    return {ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-progress", "pipe:2", "-y",
            "-i", "file:" + frames_path, "-vf", "palettegen=stats_mode=full:max_colors=256",
            // One picture under the name as it is: without -update a "%d" in
            // the name is a pattern for a numbered sequence.
            "-f", "image2", "-update", "1", "-c:v", "png", "file:" + palette_path};
}

std::vector<std::string> gif_arguments(const std::string& ffmpeg, const std::string& frames_path,
                                       const std::string& palette_path,
                                       const std::string& output_path) {
    // No dithering: flat areas stay flat, each colour its nearest in the
    // palette.  Each frame lasts 2/100 s: 50 frames a second, as GIF counts.
    return {ffmpeg,
            "-hide_banner",
            "-nostdin",
            "-loglevel",
            "error",
            "-progress",
            "pipe:2",
            "-y",
            "-i",
            "file:" + frames_path,
            "-f",
            "png_pipe",  // the one picture, whatever its name (not a sequence's pattern)
            "-i",
            "file:" + palette_path,
            "-lavfi",
            "[0:v][1:v]paletteuse=dither=none:diff_mode=rectangle",
            "-loop",
            "0",
            "-f",
            "gif",
            "file:" + output_path};
}

// The end is looked for every few milliseconds, the mark ten times within
// the limit and at most four times a second: on Windows the encoder's
// processor time is read through a snapshot of the system's threads, which
// under Wine takes milliseconds of work (tens of them on a busy machine).
std::string wait_for_encoder(pid_t child, int stall_ms, const std::function<uint64_t()>& progress) {
    using clock = std::chrono::steady_clock;
    const std::chrono::milliseconds limit(stall_ms);
    const std::chrono::milliseconds look_every =
        std::clamp(limit / 10, std::chrono::milliseconds(5), std::chrono::milliseconds(250));
    uint64_t mark = progress();
    clock::time_point changed = clock::now(), looked = changed;
    bool hung = false;
    std::string how;
    while (!encoder_ended(child, 5, how)) {
        if (hung || clock::now() - looked < look_every) continue;
        looked = clock::now();
        if (uint64_t now_mark = progress(); now_mark != mark) {
            mark = now_mark;
            changed = looked;
        } else if (looked - changed > limit) {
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
