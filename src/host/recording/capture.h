// Capture to video (--capture FILE): the show's picture and sound, encoded
// by the ffmpeg program into the kind of file its extension names
// (capture_format.h: MP4, Matroska, WebM, or a picture-only GIF or WebP).
//
// Under the simulated clock every frame's time is known exactly and the
// sound kit renders in lock-step, so the video is made from simulated time,
// not from a recording of the screen: video frame n (at n/60 s) shows the
// last frame presented at or before n/60 s of the clip (black before the
// first one), and the sound sample s plays at s/44100 s.  Picture and sound
// never drift.  The clip's time is the viewer's (clip_timeline.h): at
// --speed 0.5 a second of show lasts two in the clip, with its music
// time-stretched at its own pitch; backwards the frames come in reverse
// order with the music reversed, sample for sample.
//
// ffmpeg runs as a child process started with an argument vector (no
// shell); raw frames go to it through one pipe and PCM through another,
// each fed by its own writer thread so that neither can stall the other.
// The file is written under a hidden temporary name of this run's own in
// the same folder (".show.<unique>.partial.mp4", host/files/output_file.h) and
// renamed to the requested name only when ffmpeg has finished without error
// after a complete show: a half-written file never sits under the requested
// name, and two runs capturing to one name never write into each other.
//
//   video_capture capture;
//   if (std::string error = capture.open("show.mp4"); !error.empty()) ...
//   video_add_output(capture.picture());      // pc/host/video.h
//   sound_set_output(capture.audio());        // pc/host/audio.h
//   ... the show, under the simulated clock ...
//   std::string error = capture.finish(show_completed);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/recording/pipe_writer.h"

#include "control/demo_sequence.h"
#include "host/recording/clip_timeline.h"
#include "host/recording/sharp_scaler.h"
#include "viewer/capture_format.h"
#include "viewer/crt_look.h"
#include "pc/host/audio.h"
#include "player/show_clock.h"
#include "pc/host/video.h"

// 30 s, or ZAX_ENCODER_TIMEOUT when it holds a number of seconds from 0.1 to 3600.
double encoder_stall_seconds();

struct capture_settings {
    // The frame in the file and where the picture lies in it (--capture-size):
    // by default each of the show's pixels an exact 2x2 block, 640x400 with
    // pixels 5/6 as wide as tall, the 4:3 picture of the monitors the show
    // was made for (players scale it to 640x480 or more).
    capture_size size;
    // How the picture is drawn (--look): sharp pixels by the scaler, or the
    // monitor's look drawn from the screen straight to the picture's size
    // (open() makes it the picture_maker below), which needs a picture of
    // crt_capture_rows rows or more.
    picture_look look = picture_look::sharp;
    // Video frames a second: 60, or 50 for an animated picture (GIF counts
    // time in hundredths of a second), 20 for one to share.  open() sets it
    // from the file's type.
    int frame_rate = 60;
    // x264's fastest preset: the only one that keeps a capture several times
    // faster than the show on two cores; a low CRF keeps the look.
    const char* x264_preset = "ultrafast";
    int x264_crf = 18;
    bool small = false;     // --capture-quality small: slower, half the file
    bool share = false;     // --capture-quality share: a file a chat takes whole
    bool lossless = false;  // --capture-quality lossless: RGB kept exactly
    const char* audio_bitrate = "256k";
    // Sound faded in from the recording's first sample, and out to its
    // last, over fade_frames: a clip cut from the middle of the music
    // starts and ends without a click.  A recording from the show's own
    // start, or to its own end, keeps its sound exactly.
    bool fade_in = false, fade_out = false;
    // What makes the file's picture from the screen (320x200 words
    // 0x00RRGGBB in, size.width x size.height words out): the sharp scaler
    // when empty.  A look (a CRT's) takes its place here.
    std::function<void(const uint32_t* screen, uint32_t* picture)> picture_maker;
    // A progress line on standard error while the show runs.
    bool progress = true;
    // Length of the show, for the percentage on the progress line only.
    double expected_seconds = double(demo_last_frame()) / show_ticks_per_second;
    // An ffmpeg that takes no input, or writes nothing once its input has
    // ended, for this long has hung: it is stopped and the capture fails.
    // ZAX_ENCODER_TIMEOUT (seconds) overrides the default, for tests.
    double stall_seconds = encoder_stall_seconds();
};

// The settings for --capture-quality and --capture-size: quality "fast" as
// above; "small" x264's medium preset at CRF 20, for a file at most half
// the size; "share" the video's bitrate capped (share_video_kbps) and an
// animated picture small and at 20 frames a second, for a file a chat
// takes whole; "lossless" RGB that decodes to exactly the scaled frames.
// The size as parse_capture_size takes it.
capture_settings capture_settings_for(const std::string& quality, const std::string& size = "400p",
                                      picture_look look = picture_look::sharp);

// A frame of the recording in the monitor's look: black, the picture drawn
// in its 4:3 place (frame: size.width * size.height words).
void draw_crt_frame(crt_look& crt, const uint32_t* screen, const capture_size& size,
                    uint32_t* frame);

// --capture-quality share: the video's bitrate, peak included, so that
// 10 s of picture and sound stay under 8 MB (6.4 Mbit/s; the sound takes
// 128 kb/s, FLAC's more in a .mkv).  The encoder's buffer is half a
// second of it: however short the clip, the buffer's start-up adds little.
inline constexpr int share_video_kbps = 4800;
// What many chats take whole, for a clip of a minute or less (8 MB).
inline constexpr uintmax_t chat_file_bytes = 8'000'000;
inline constexpr const char* share_audio_bitrate = "128k";

// The fades at a clip's cut: 8 ms, under a tick of the show.
inline constexpr int fade_frames = sound_mix_rate * 8 / 1000;

class video_capture {
  public:
    explicit video_capture(capture_settings settings = {});
    ~video_capture();  // an unfinished capture is abandoned: ffmpeg stopped, file removed
    video_capture(const video_capture&) = delete;
    video_capture& operator=(const video_capture&) = delete;

    // Starts ffmpeg writing to a temporary name beside `path`.  Empty string
    // on success, else what is wrong (ffmpeg missing, path not writable,
    // unknown file type).
    std::string open(const std::string& path);

    // The faces the video adapter and the sound kit see.  Times come from
    // the clip's own clock: the viewer's (clip_timeline.h), from the first
    // frame seen; the sound from the kit's listener (sound_set_listener),
    // which open() plugs in.
    picture_output* picture() { return &picture_face; }
    audio_output* audio() { return &audio_face; }

    // The same with explicit times in nanoseconds of the clip, for callers
    // that drive the capture themselves (the sound then comes by add_sound).
    void add_frame(const uint32_t* pixels, int64_t time_ns);
    void add_sound(const int16_t* frames, int count, int64_t time_ns);
    void mode_set(int mode);

    // Ends the video at the clip's time now (or at end_ns), waits for
    // ffmpeg and renames the file into place.  With show_completed false, or
    // when anything failed, the temporary file is removed.  Empty string on
    // success, else what went wrong.
    std::string finish(bool show_completed);
    std::string finish(bool show_completed, int64_t end_ns);

    bool is_open() const { return child != 0; }
    int64_t video_frames() const { return frames_sent; }
    int64_t sound_frames() const { return samples_sent + int64_t(pending_sound.size() / 2); }

  private:
    struct picture_part : picture_output {
        video_capture* owner;
        explicit picture_part(video_capture* o) : owner(o) {}
        void mode_set(int mode) override { owner->mode_set(mode); }
        void frame(const presented_frame& frame) override;
    };
    struct audio_part : audio_output {
        video_capture* owner;
        explicit audio_part(video_capture* o) : owner(o) {}
        bool open(int rate) override { return rate == sound_mix_rate && owner->is_open(); }
        void write(const int16_t* frames, int count) override;
        int64_t played_frames() override { return written; }
        void close() override {}
        int64_t written = 0;
    };
    struct sound_part : sound_listener {
        video_capture* owner;
        explicit sound_part(video_capture* o) : owner(o) {}
        void mixed(const int16_t* frames, int count) override;
    };
    struct timed_screen {
        int64_t time_ns;
        pipe_buffer pixels;
    };

    void show_frame(const uint32_t* pixels, int64_t time_ns);
    void take_clip_sound(bool last);
    void queue_screen(const uint32_t* pixels, int64_t time_ns);
    void emit_frames_before(int64_t time_ns);
    pipe_buffer frame_for_encoder();
    void flush_sound(size_t keep_frames = 0);
    void fade_out_pending();
    void say_if_too_big_to_post(double seconds) const;
    void show_progress(int64_t time_ns, bool force);
    void end_progress_line();
    std::string choose_settings(const std::string& path);
    std::string claim_file(const std::string& path);
    std::string start_encoder(const std::string& ffmpeg, int& video_fd, int& sound_fd, pid_t& pid);
    std::string start_writers(int video_fd, int sound_fd, pid_t pid);
    void abandon();
    void stop_if_stalled();
    uint64_t output_progress() const;
    std::string collect_child(std::string& log_tail);
    std::string make_gif();
    void show_pass_progress();
    pipe_buffer spare_buffer(size_t bytes);
    size_t encoder_frame_bytes() const;

    capture_settings settings;
    picture_part picture_face{this};
    audio_part audio_face{this};
    sound_part sound_face{this};
    std::unique_ptr<clip_timeline> timeline;

    const capture_format* format = nullptr;  // by the file's extension
    std::unique_ptr<sharp_scaler> scaler;     // null for 400p in YUV
    std::vector<pipe_buffer> buffers;         // frames for the encoder, reused once written
    std::vector<uint32_t> made_picture;       // picture_maker's picture, before conversion
    std::string final_path, partial_path;
    int log_fd = -1;  // ffmpeg's standard error
    pid_t child = 0;
    bool encoder_stalled = false;  // stopped for taking no input
    std::unique_ptr<pipe_writer> video_pipe, sound_pipe;

    // The picture on screen now, and whether it is already queued as is;
    // the pictures after it, waiting for their time (and its sound); the
    // buffers they take turns in.
    std::shared_ptr<std::vector<uint8_t>> screen;
    std::deque<timed_screen> later_screens;
    std::vector<pipe_buffer> screens;
    std::shared_ptr<std::vector<uint8_t>> encoder_frame;  // screen converted, or null
    int64_t frames_sent = 0;                              // video frames handed to ffmpeg
    std::vector<int16_t> pending_sound;  // newest sound, held back so the end can be trimmed
    int64_t samples_sent = 0;            // stereo frames handed to ffmpeg
    // Where the kit's sound ends so far: the silence after it fills the
    // last picture's time, which the kit has not mixed yet.
    int64_t music_end = 0;

    bool in_show = false;  // a graphics mode has been set
    bool progress_shown = false;
    int gif_pass = 0;         // 1 or 2 while the GIF's passes run
    std::string gif_frames;   // the frames they read
    std::chrono::steady_clock::time_point wall_start, last_progress;
};
