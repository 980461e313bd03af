// Capture to video (capture.h): the show's frames and sound fed to the
// encoder.  From the show (the faces the adapter and the kit see) through
// the clip's own time (clip_timeline.h), or at the times a caller gives.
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

namespace {

// Where the show stands now, for the clip's time.
show_moment show_now() { return {show_output_ns(), show_time_ns(), show_speed()}; }

}  // namespace

void video_capture::picture_part::frame(const presented_frame& frame) {
    // The frame's own time on the platform clock, which is now when the
    // program presents it; a frame kept and shown later keeps its time.
    show_moment moment = show_now();
    if (moment.show_ns >= 0) moment.show_ns -= timer_now_ns() - frame.time_ns;
    owner->show_frame(frame.screen(), owner->timeline->frame(moment));
}

// The kit's own count goes on as the listener hears it: the play status the
// show reads follows it.  The sound itself comes through the listener.
void video_capture::audio_part::write(const int16_t*, int count) { written += count; }

void video_capture::sound_part::mixed(const int16_t* frames, int count) {
    if (owner->is_open()) owner->timeline->show_sound(frames, count, show_time_ns());
}

std::string video_capture::finish(bool show_completed) {
    if (!is_open()) return {};
    const int64_t end_ns = timeline->end(show_now());
    take_clip_sound(true);
    return finish(show_completed, end_ns);
}

void video_capture::mode_set(int mode) {
    // The adapter has scanned the new mode out (black for text mode).
    show_frame(video_screen(), timeline->at(show_now()));
    bool graphics = video_mode_is_graphics(mode);
    if (in_show && !graphics) end_progress_line();  // the show's closing lines follow
    in_show = graphics;
}

// A frame of the show at clip time time_ns: the clip's sound made so far
// goes first, and the video frames before it as far as that sound reaches
// (the stretcher holds some): ffmpeg reads picture and sound in step.
void video_capture::show_frame(const uint32_t* pixels, int64_t time_ns) {
    if (!is_open()) return;
    take_clip_sound(false);
    queue_screen(pixels, time_ns);
    emit_frames_before(std::min(time_ns, sound_frames() * ns_per_second / sound_mix_rate));
    if (in_show) show_progress(time_ns, false);
}

// The clip's sound from the timeline, sent on but for what the end may cut
// or fade (finish): a tick and the fade's length, as the kit's own slices
// are kept (add_sound).
void video_capture::take_clip_sound(bool last) {
    if (last)
        timeline->take_last_sound(pending_sound);
    else
        timeline->take_sound(pending_sound);
    music_end = sound_frames();
    if (!last) flush_sound(size_t(sound_mix_rate / show_ticks_per_second + fade_frames));
}

// The screen from time_ns on, after those queued before it.
void video_capture::queue_screen(const uint32_t* pixels, int64_t time_ns) {
    pipe_buffer copy;
    for (pipe_buffer& buffer : screens)
        if (buffer.use_count() == 1) {
            copy = buffer;
            break;
        }
    if (!copy) {
        screens.push_back(std::make_shared<std::vector<uint8_t>>(screen_bytes));
        copy = screens.back();
    }
    // 0x00RRGGBB words in memory are the bytes B, G, R, 0: ffmpeg's bgr0.
    std::memcpy(copy->data(), pixels, screen_bytes);
    later_screens.push_back({time_ns, std::move(copy)});
}

// Queues every video frame due before time_ns: each shows the last screen
// queued at or before its time.
void video_capture::emit_frames_before(int64_t time_ns) {
    while (frames_sent * ns_per_second < time_ns * settings.frame_rate) {
        while (!later_screens.empty() &&
               later_screens.front().time_ns * settings.frame_rate <= frames_sent * ns_per_second) {
            screen = std::move(later_screens.front().pixels);
            later_screens.pop_front();
            encoder_frame.reset();
        }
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
    queue_screen(pixels, time_ns);
    emit_frames_before(time_ns);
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

