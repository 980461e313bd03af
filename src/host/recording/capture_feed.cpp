// Capture to video (capture.h): the show's frames and sound fed to the encoder.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/recording/capture_internal.h"
#include "host/recording/ffmpeg.h"
#include "viewer/file_names.h"
#include "host/files/output_file.h"
#include "host/files/partial_file_guard.h"
#include "host/platform.h"
#include "host/recording/pipe_writer.h"
#include "host/recording/rgb_to_yuv.h"
#include "host/recording/yuv_convert.h"
#include "pc/host/audio.h"
#include "pc/host/clock.h"
#include "player/show_clock.h"
#include "pc/host/video.h"
#include "pc/video.h"

using namespace capture_detail;

void video_capture::picture_part::frame(const presented_frame& frame) {
    owner->add_frame(frame.screen(), show_output_ns());
}

void video_capture::audio_part::write(const int16_t* frames, int count) {
    owner->add_sound(frames, count, show_output_ns());
    written += count;
}

void video_capture::mode_set(int mode) {
    // The adapter has scanned the new mode out (black for text mode).
    add_frame(video_screen(), show_output_ns());
    bool graphics = video_mode_is_graphics(mode);
    if (in_show && !graphics) end_progress_line();  // the show's closing lines follow
    in_show = graphics;
}

// Queues every video frame due before time_ns: they show the screen as it
// was until then.
void video_capture::emit_frames_before(int64_t time_ns) {
    while (frames_sent * ns_per_second < time_ns * settings.frame_rate) {
        video_pipe->push(frame_for_encoder());
        ++frames_sent;
    }
    stop_if_stalled();
}

size_t video_capture::encoder_frame_bytes() const {
    const capture_size& size = settings.size;
    if (format && encoder_takes_rgb(settings, *format)) return size_t(size.width) * size.height * 4;
    return i420_bytes(size.width, size.height);
}

// A buffer for a frame: one the pipe writer has finished with, or a new one.
pipe_buffer video_capture::spare_buffer(size_t bytes) {
    for (pipe_buffer& buffer : buffers)
        if (buffer.use_count() == 1 && buffer->size() == bytes) return buffer;
    buffers.push_back(std::make_shared<std::vector<uint8_t>>(bytes));
    return buffers.back();
}

// The screen as ffmpeg reads it: scaled to the file's size and converted
// here once per picture, however many video frames show it (see
// ffmpeg_arguments).
pipe_buffer video_capture::frame_for_encoder() {
    if (encoder_frame) return encoder_frame;
    const capture_size& size = settings.size;
    const auto* pixels = reinterpret_cast<const uint32_t*>(screen->data());
    encoder_frame = spare_buffer(encoder_frame_bytes());
    if (settings.picture_maker) {
        if (encoder_takes_rgb(settings, *format)) {
            settings.picture_maker(pixels, reinterpret_cast<uint32_t*>(encoder_frame->data()));
        } else {
            made_picture.resize(size_t(size.width) * size.height);
            settings.picture_maker(pixels, made_picture.data());
            rgb_to_i420(made_picture.data(), size.width, size.height,
                        matrix_for_height(size.height), encoder_frame->data());
        }
    } else if (encoder_takes_rgb(settings, *format))
        scaler->scale(pixels, reinterpret_cast<uint32_t*>(encoder_frame->data()));
    else if (!scaler)
        double_to_i420(pixels, encoder_frame->data());
    else
        scaler->scale_to_i420(pixels, matrix_for_height(size.height), encoder_frame->data());
    return encoder_frame;
}

void video_capture::add_frame(const uint32_t* pixels, int64_t time_ns) {
    if (!is_open()) return;
    // Until the music plays the kit hands out no sound, but ffmpeg reads
    // both inputs in step: give it silence up to the picture's time, before
    // the picture, whose queue may be full: at once, as ffmpeg reads some
    // of both inputs (a tenth of a second of sound) before it starts.
    int64_t silent_until = time_ns * sound_mix_rate / ns_per_second;
    if (silent_until > sound_frames()) {
        pending_sound.resize(size_t(silent_until - samples_sent) * 2, 0);
        // A fade-out at the cut needs the music's last fade_frames held
        // too, behind the silence of a tick or two not mixed yet.
        const int64_t gap = std::min<int64_t>(silent_until - music_end, sound_mix_rate / 10);
        flush_sound(settings.fade_out ? size_t(gap + fade_frames) : 0);
    }
    emit_frames_before(time_ns);
    // A buffer already queued belongs to the writer until it is written.
    if (screen.use_count() > 1) screen = std::make_shared<std::vector<uint8_t>>(screen_bytes);
    // 0x00RRGGBB words in memory are the bytes B, G, R, 0: ffmpeg's bgr0.
    std::memcpy(screen->data(), pixels, screen_bytes);
    encoder_frame.reset();
    if (in_show) show_progress(time_ns, false);
}

void video_capture::add_sound(const int16_t* frames, int count, int64_t time_ns) {
    if (!is_open() || count <= 0) return;
    // The kit hands out the slice of time that ends now; sound before the
    // music started is silence.
    int64_t first = time_ns * sound_mix_rate / ns_per_second - count;
    int64_t have = sound_frames();
    if (first > have) pending_sound.resize(pending_sound.size() + size_t(first - have) * 2, 0);
    pending_sound.insert(pending_sound.end(), frames, frames + size_t(count) * 2);
    music_end = sound_frames();
    // The newest slice stays pending, so finish() can cut the sound at the
    // show's end exactly (and the fade's length before it, to fade out to
    // there); the older ones go now: ffmpeg takes the picture only as far
    // as it has the sound, and a big picture's queue is short.
    flush_sound(size_t(count) + (settings.fade_out ? fade_frames : 0));
}

namespace {

// The gain of the fade at `frames` from the cut, of `length`: a half
// cosine, smooth at both ends, in Q15.
int32_t fade_gain(int64_t frames, int length) {
    if (frames >= length) return 1 << 15;
    const double x = (double(frames) + 0.5) / length;
    return int32_t(std::lround((1 << 15) * 0.5 * (1 - std::cos(x * 3.14159265358979))));
}

void apply_gain(int16_t* pair, int32_t gain) {
    for (int c = 0; c < 2; ++c) pair[c] = int16_t((int32_t(pair[c]) * gain) >> 15);
}

}  // namespace

// Sends all the pending sound but its last keep_frames, faded in where it
// is the recording's first.
void video_capture::flush_sound(size_t keep_frames) {
    const size_t frames = pending_sound.size() / 2;
    if (frames <= keep_frames) return;
    const size_t send = frames - keep_frames;
    if (settings.fade_in)
        for (int64_t s = samples_sent; s < fade_frames && s < samples_sent + int64_t(send); ++s)
            apply_gain(&pending_sound[size_t(s - samples_sent) * 2], fade_gain(s, fade_frames));
    // An animated picture has no sound: its time is counted, nothing sent.
    if (format->sound) {
        auto block = std::make_shared<std::vector<uint8_t>>(send * 4);
        std::memcpy(block->data(), pending_sound.data(), block->size());  // s16le, stereo
        sound_pipe->push(std::move(block));
    }
    samples_sent += int64_t(send);
    pending_sound.erase(pending_sound.begin(), pending_sound.begin() + std::ptrdiff_t(send * 2));
    if (format->sound) stop_if_stalled();
}

// The music at the end of the pending sound faded out to silence at its
// last frame: the silence after it (the time the kit had not mixed) stays.
void video_capture::fade_out_pending() {
    const int64_t frames =
        std::clamp<int64_t>(music_end - samples_sent, 0, int64_t(pending_sound.size() / 2));
    for (int64_t i = 0; i < frames && i < fade_frames; ++i)
        apply_gain(&pending_sound[size_t(frames - 1 - i) * 2], fade_gain(i, fade_frames));
}

