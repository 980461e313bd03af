// Capture to video: what ffmpeg makes of the picture and sound it is fed,
// and the ways a capture fails without leaving a file under the asked name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/recording/capture.h"
#include "support/media_files.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t tick_ns(int64_t tick) { return tick * 1'000'000'000 / 140; }

// The files in a folder, hidden ones included.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

using Capture = ffmpeg_folder;

// Solid frames whose grey level tells which tick presented them.
int level_of_tick(int tick) { return (tick % 8) * 32 + 16; }
std::vector<uint32_t> solid_frame(int level) {
    return std::vector<uint32_t>(320 * 200, uint32_t(level) * 0x010101u);
}

TEST_F(Capture, VideoFramesShowTheScreenAtTheirInstantAndSoundKeepsItsTime) {
    fs::path file = dir / "clip.mp4";
    capture_settings settings;
    settings.progress = false;
    video_capture capture(settings);
    ASSERT_EQ(capture.open(file.string()), "");

    // A frame presented at every tick from 1 to 70; sound from tick 28 on
    // (0.2 s), a square wave in 315-frame slices, each ending at its tick.
    std::vector<int16_t> slice(315 * 2);
    int phase = 0;
    for (int tick = 1; tick <= 70; ++tick) {
        if (tick > 28) {
            for (int i = 0; i < 315; ++i, ++phase)
                slice[2 * i] = slice[2 * i + 1] = (phase / 50) % 2 ? 8000 : -8000;
            capture.add_sound(slice.data(), 315, tick_ns(tick));
        }
        std::vector<uint32_t> frame = solid_frame(level_of_tick(tick));
        capture.add_frame(frame.data(), tick_ns(tick));
    }
    const int64_t end_ns = tick_ns(70);  // 0.5 s
    ASSERT_EQ(capture.finish(true, end_ns), "");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(listing(dir), std::vector<std::string>{"clip.mp4"});

    auto fields = probe(file);
    EXPECT_EQ(fields["video.r_frame_rate"], "60/1");
    EXPECT_EQ(fields["video.nb_frames"], "30");
    EXPECT_EQ(fields["video.display_aspect_ratio"], "4:3");
    EXPECT_NEAR(number(fields, "format.duration"), 0.5, 1.0 / 60);
    EXPECT_NEAR(number(fields, "audio.duration"), 0.5, 1.0 / 60);

    // Frame n shows the last frame presented at or before n/60 s: black
    // before the first, and at n = 3k exactly the one presented at tick 7k.
    std::string rgb =
        command_output("ffmpeg -v error -i " + in_quotes(file) +
                       " -vf scale=320:200:flags=neighbor -pix_fmt rgb24 -f rawvideo -");
    ASSERT_EQ(rgb.size(), size_t(30 * 320 * 200 * 3));
    for (int n = 0; n < 30; ++n) {
        int tick = n * 140 / 60;
        int expected = tick == 0 ? 0 : level_of_tick(tick);
        int green = (unsigned char)rgb[size_t(n) * 320 * 200 * 3 + (100 * 320 + 160) * 3 + 1];
        EXPECT_NEAR(green, expected, 6) << "video frame " << n << " should show tick " << tick;
    }

    // Sound: silent until 0.2 s, then the wave (AAC smears an onset by a
    // few milliseconds either way).
    std::string pcm =
        command_output("ffmpeg -v error -i " + in_quotes(file) + " -ac 1 -ar 44100 -f s16le -");
    auto rms = [&](double from, double to) {
        const auto* samples = reinterpret_cast<const int16_t*>(pcm.data());
        size_t a = size_t(from * 44100), b = std::min(size_t(to * 44100), pcm.size() / 2);
        double sum = 0;
        for (size_t i = a; i < b; ++i) sum += double(samples[i]) * samples[i];
        return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
    };
    EXPECT_LT(rms(0.0, 0.17), 100.0);
    EXPECT_GT(rms(0.22, 0.48), 4000.0);
}

TEST_F(Capture, MatroskaByItsExtension) {
    fs::path file = dir / "clip.MKV";
    capture_settings settings;
    settings.progress = false;
    video_capture capture(settings);
    ASSERT_EQ(capture.open(file.string()), "");
    std::vector<uint32_t> frame = solid_frame(200);
    capture.add_frame(frame.data(), 0);
    ASSERT_EQ(capture.finish(true, tick_ns(14)), "");
    std::string format = command_output(
        "ffprobe -v error -show_entries format=format_name -of csv=p=0 " + in_quotes(file));
    EXPECT_NE(format.find("matroska"), std::string::npos) << format;
    auto fields = probe(file);
    EXPECT_EQ(fields["video.r_frame_rate"], "60/1");
    EXPECT_EQ(fields.count("audio.codec_type"), 1u);
}

// Sound decoded from a file: its left channel, 16-bit at 44.1 kHz.
std::vector<int16_t> decoded_left(const fs::path& file) {
    const std::string pcm = command_output("ffmpeg -v error -i " + in_quotes(file) +
                                           " -af 'pan=mono|c0=c0' -ar 44100 -f s16le -");
    std::vector<int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

double rms_of(const std::vector<int16_t>& samples, size_t from, size_t to) {
    to = std::min(to, samples.size());
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// A clip cut from the music fades in from its first sample and out to its
// last over fade_frames; without the fades (the show's own start and end)
// every sample stays as it was.  FLAC in .mkv keeps the samples exactly.
TEST_F(Capture, SoundFadesAtAClipsCutsOnly) {
    for (bool fades : {true, false}) {
        SCOPED_TRACE(fades ? "faded" : "exact");
        const fs::path file = dir / (fades ? "faded.mkv" : "exact.mkv");
        capture_settings settings;
        settings.progress = false;
        settings.fade_in = settings.fade_out = fades;
        video_capture capture(settings);
        ASSERT_EQ(capture.open(file.string()), "");
        // A loud square wave from the first sample to the last (0.5 s).
        std::vector<int16_t> slice(315 * 2);
        std::vector<uint32_t> frame = solid_frame(100);
        for (int tick = 1; tick <= 70; ++tick) {
            for (int i = 0; i < 315; ++i)
                slice[2 * i] = slice[2 * i + 1] = ((tick * 315 + i) / 50) % 2 ? 20000 : -20000;
            capture.add_sound(slice.data(), 315, tick_ns(tick));
            capture.add_frame(frame.data(), tick_ns(tick));
        }
        ASSERT_EQ(capture.finish(true, tick_ns(70)), "");
        const std::vector<int16_t> sound = decoded_left(file);
        ASSERT_EQ(sound.size(), size_t(70 * 315));
        const size_t end = sound.size(), ms = 44;
        EXPECT_EQ(std::abs(sound[end / 2]), 20000);
        if (fades) {
            EXPECT_LT(std::abs(sound[0]), 200);
            EXPECT_LT(std::abs(sound[end - 1]), 200);
            EXPECT_LT(rms_of(sound, 0, 2 * ms), 20000 * 0.1);
            EXPECT_LT(rms_of(sound, end - 2 * ms, end), 20000 * 0.1);
            // Over within the fade: the rest is the wave itself.
            EXPECT_EQ(std::abs(sound[fade_frames]), 20000);
            EXPECT_EQ(std::abs(sound[end - 1 - fade_frames]), 20000);
            EXPECT_LE(fade_frames, 10 * int(ms));
        } else {
            EXPECT_EQ(std::abs(sound[0]), 20000);
            EXPECT_EQ(std::abs(sound[end - 1]), 20000);
        }
    }
}

TEST_F(Capture, PathsThatCannotBeWrittenFailAtOnceAndLeaveNothing) {
    std::ofstream(dir / "plain-file") << "x";
    fs::create_directory(dir / "folder.mp4");
    struct case_ {
        fs::path path;
        const char* why;
    };
    const case_ cases[] = {
        {dir / "missing" / "show.mp4", "no folder"},
        {dir / "plain-file" / "show.mp4", "no folder"},
        {dir / "folder.mp4", "it is a folder"},
        {"/proc/zaxamator-capture-test.mp4", "cannot write"},
        {dir / "show.avi", "must end in .mp4, .mkv, .webm, .gif or .webp"},
    };
    for (const case_& c : cases) {
        video_capture capture;
        std::string error = capture.open(c.path.string());
        EXPECT_NE(error.find(c.why), std::string::npos) << c.path << ": " << error;
        EXPECT_NE(error.find(c.path.filename().string()), std::string::npos) << error;
        EXPECT_FALSE(capture.is_open());
    }
    std::vector<std::string> names = listing(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder.mp4", "plain-file"}));
}

// PATH is the child's search path: the cases below stand ffmpeg in with a
// script, or take it away.
class CaptureWithPath : public temp_folder_test {
  protected:
    std::string saved_path;
    void SetUp() override {
        temp_folder_test::SetUp();
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        fs::create_directory(dir / "bin");
        setenv("PATH", (dir / "bin").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        temp_folder_test::TearDown();
    }
};

TEST_F(CaptureWithPath, MissingFfmpegIsNamedWithItsPackage) {
    video_capture capture;
    EXPECT_EQ(capture.open((dir / "show.mp4").string()),
              "ffmpeg not found: install the Debian package ffmpeg");
    // Neither the file nor a temporary one of its own (".show.<unique>.partial.mp4").
    EXPECT_EQ(listing(dir), std::vector<std::string>{"bin"});
}

TEST_F(CaptureWithPath, EncoderFailureReportsFfmpegsWordsAndRemovesTheFile) {
    // An "ffmpeg" that writes a partial file, complains and gives up.
    fs::path fake = dir / "bin" / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\n"
                           "for last; do :; done\n"
                           "echo half > \"${last#file:}\"\n"
                           "echo 'Error initializing output stream: encoder gave up' >&2\n"
                           "exit 1\n";
    fs::permissions(fake, fs::perms::owner_all);
    capture_settings settings;
    settings.progress = false;
    video_capture capture(settings);
    ASSERT_EQ(capture.open((dir / "show.mp4").string()), "");
    std::vector<uint32_t> frame = solid_frame(100);
    for (int tick = 1; tick <= 140; ++tick) capture.add_frame(frame.data(), tick_ns(tick));
    std::string error = capture.finish(true, tick_ns(140));
    EXPECT_NE(error.find("ffmpeg exited with status 1"), std::string::npos) << error;
    EXPECT_NE(error.find("encoder gave up"), std::string::npos) << error;
    EXPECT_EQ(listing(dir), std::vector<std::string>{"bin"});
}

TEST_F(Capture, UnfinishedShowKeepsNoFile) {
    for (bool by_destructor : {false, true}) {
        capture_settings settings;
        settings.progress = false;
        auto capture = std::make_unique<video_capture>(settings);
        ASSERT_EQ(capture->open((dir / "show.mp4").string()), "");
        std::vector<uint32_t> frame = solid_frame(100);
        for (int tick = 1; tick <= 70; ++tick) capture->add_frame(frame.data(), tick_ns(tick));
        if (!by_destructor) {
            std::string error = capture->finish(false, tick_ns(70));
            EXPECT_NE(error.find("did not run to its end"), std::string::npos) << error;
        }
        capture.reset();
        EXPECT_TRUE(fs::is_empty(dir)) << "by destructor: " << by_destructor;
    }
}

// ---- the program ----

run_result run_zaxamator(const fs::path& dir, const std::string& args) {
    return run_command(dir, "'" ZAX_BINARY_DIR "/zaxamator' --data '" ZAX_DATA_DIR "' " + args,
                       "0");
}

TEST_F(Capture, ProgramCapturesAShortenedShowWithPictureAndSoundOfOneLength) {
    // Esc held from one second on cuts every effect short.
    run_result r = run_zaxamator(dir, "--keys esc@140- --capture " + in_quotes(dir / "show.mp4"));
    ASSERT_EQ(r.status, 51) << r.err;
    EXPECT_NE(r.err.find("capture: wrote"), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir), std::vector<std::string>{"show.mp4"});
    auto fields = probe(dir / "show.mp4");
    EXPECT_EQ(fields["video.r_frame_rate"], "60/1");
    double video = number(fields, "video.nb_frames") / 60;
    EXPECT_GT(video, 1.0);
    EXPECT_NEAR(number(fields, "video.duration"), video, 1e-3);
    EXPECT_NEAR(number(fields, "audio.duration"), video, 1.0 / 60);
    EXPECT_NEAR(number(fields, "format.duration"), video, 1.0 / 60);
}

// The largest step from one sample to the next in [from, to].
int largest_step(const std::vector<int16_t>& sound, size_t from, size_t to) {
    int largest = 0;
    for (size_t i = from; i + 1 <= to && i + 1 < sound.size(); ++i)
        largest = std::max(largest, std::abs(sound[i + 1] - sound[i]));
    return largest;
}

// A clip cut from the middle of the music (--start, --end) starts from
// silence and ends in it, not with a click, at every quality: the music
// fades out over its last 8 ms, to the clip's last sample (the last
// frame's tick is the show's own sound too).  Between the cuts the music
// plays loud.
TEST_F(Capture, ProgramClipFadesAtItsCuts) {
    for (const char* quality : {"fast", "share", "lossless"}) {
        SCOPED_TRACE(quality);
        const fs::path clip = dir / (std::string(quality) + ".mkv");
        run_result r = run_zaxamator(dir, "--quiet --start 1:10 --end 1:11 --capture-quality " +
                                              std::string(quality) + " --capture " + in_quotes(clip));
        ASSERT_EQ(r.status, 51) << r.err;
        const std::vector<int16_t> sound = decoded_left(clip);
        ASSERT_GT(sound.size(), size_t(44100 * 9 / 10));
        const size_t end = sound.size(), ms = 44;
        const double music = rms_of(sound, end / 4, end * 3 / 4);
        EXPECT_GT(music, 1000.0);
        EXPECT_LT(rms_of(sound, 0, 2 * ms), music * 0.15);
        // The music's end: where the silence after it starts.
        size_t music_end = end;
        while (music_end > 0 && sound[music_end - 1] == 0) --music_end;
        ASSERT_GT(music_end, end - 44100 / 70) << "more than two ticks of silence at the end";
        EXPECT_LT(rms_of(sound, music_end - ms, music_end), music * 0.05);
        EXPECT_LT(std::abs(sound[music_end - 1]), 200);
        // No step into the silence, nor within the fade, above the music's own.
        EXPECT_LE(largest_step(sound, music_end - 8 * ms, music_end),
                  largest_step(sound, end / 4, end * 3 / 4));
    }
}

TEST_F(Capture, ProgramRefusesAPathItCannotWrite) {
    fs::path target = dir / "no-such-folder" / "show.mp4";
    run_result r = run_zaxamator(dir, "--capture " + in_quotes(target));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, 51);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir));
}

// ---- recordings at the viewer's speed (--speed) ----

// Sound decoded from a file, both channels interleaved, 16-bit at 44.1 kHz.
std::vector<int16_t> decoded_stereo(const fs::path& file) {
    const std::string pcm =
        command_output("ffmpeg -v error -i " + in_quotes(file) + " -ac 2 -ar 44100 -f s16le -");
    std::vector<int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

// A clip backwards is the clip forwards played back: its sound the forward
// sound of the same stretch reversed, sample for sample (FLAC in .mkv keeps
// them exactly), the fades at its cuts included, and as many video frames.
TEST_F(Capture, ProgramBackwardsClipSoundsAsTheForwardClipReversed) {
    const fs::path forwards = dir / "f.mkv", backwards = dir / "b.mkv";
    run_result f = run_zaxamator(dir, "--quiet --start 1:20 --end 1:22 --capture " + in_quotes(forwards));
    ASSERT_EQ(f.status, 51) << f.err;
    run_result b = run_zaxamator(
        dir, "--quiet --speed -1 --start 1:22 --end 1:20 --capture " + in_quotes(backwards));
    ASSERT_EQ(b.status, 51) << b.err;
    const std::vector<int16_t> ahead = decoded_stereo(forwards), back = decoded_stereo(backwards);
    const size_t frames = 281 * 315;  // 1:20 to 1:22 and the last frame's tick
    ASSERT_EQ(ahead.size(), frames * 2);
    ASSERT_EQ(back.size(), frames * 2);
    size_t differing = 0;
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < 2; ++c)
            if (back[i * 2 + c] != ahead[(frames - 1 - i) * 2 + c]) ++differing;
    EXPECT_EQ(differing, 0u) << "of " << frames * 2 << " samples";
    EXPECT_GT(rms_of(decoded_left(forwards), 0, frames), 1000.0);
    auto fields_f = probe(forwards), fields_b = probe(backwards);
    EXPECT_EQ(fields_b["video.nb_read_frames"], fields_f["video.nb_read_frames"]);
    EXPECT_NEAR(number(fields_b, "format.duration"), 281.0 / 140, 1.0 / 60);
}

// The music's long-term spectrum: the mean power at steps of a quarter of a
// semitone over six octaves from 110 Hz (Goertzel over Hann windows of 4096
// samples), in dB.
std::vector<double> long_term_spectrum(const std::vector<int16_t>& sound) {
    constexpr int steps = 6 * 48, window = 4096;
    std::vector<double> hann(window), power(steps, 0.0);
    for (int i = 0; i < window; ++i) hann[size_t(i)] = 0.5 - 0.5 * std::cos(2 * M_PI * i / window);
    int windows = 0;
    for (size_t start = 0; start + window <= sound.size(); start += window, ++windows)
        for (int k = 0; k < steps; ++k) {
            const double w = 2 * std::cos(2 * M_PI * 110.0 * std::pow(2.0, k / 48.0) / 44100);
            double s1 = 0, s2 = 0;
            for (int i = 0; i < window; ++i) {
                const double s0 = sound[start + size_t(i)] * hann[size_t(i)] + w * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            power[size_t(k)] += s1 * s1 + s2 * s2 - w * s1 * s2;
        }
    for (double& p : power) p = 10 * std::log10(p / std::max(windows, 1) + 1e-9);
    return power;
}

// How far `other`'s spectrum lies from `reference`'s, in semitones: the
// shift that lines them up best (correlation of the dB figures).
double spectrum_shift(const std::vector<double>& reference, const std::vector<double>& other) {
    const int steps = int(reference.size());
    double best = -2, best_shift = 99;
    for (int shift = -24; shift <= 24; ++shift) {
        std::vector<double> a, b;
        for (int k = 0; k < steps; ++k)
            if (k + shift >= 0 && k + shift < steps) {
                a.push_back(reference[size_t(k)]);
                b.push_back(other[size_t(k + shift)]);
            }
        const double n = double(a.size());
        double ma = 0, mb = 0;
        for (size_t i = 0; i < a.size(); ++i) ma += a[i] / n, mb += b[i] / n;
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            ab += (a[i] - ma) * (b[i] - mb);
            aa += (a[i] - ma) * (a[i] - ma);
            bb += (b[i] - mb) * (b[i] - mb);
        }
        const double r = ab / std::sqrt(aa * bb);
        if (r > best) best = r, best_shift = shift / 4.0;
    }
    return best_shift;
}

// Slower and faster: the clip lasts the show's time over the speed, and the
// music in it keeps its pitch (its long-term spectrum within a semitone of
// the same stretch at 1x) and its level (within 3 dB).
TEST_F(Capture, ProgramClipsAtOtherSpeedsKeepTheMusicsPitchAndLevel) {
    const fs::path reference = dir / "1x.mkv";
    ASSERT_EQ(run_zaxamator(dir, "--quiet --start 1:20 --end 1:22 --capture " + in_quotes(reference))
                  .status,
              51);
    const std::vector<int16_t> plain = decoded_left(reference);
    const std::vector<double> plain_spectrum = long_term_spectrum(plain);
    const double plain_level = rms_of(plain, 0, plain.size());
    // Each about 2 s: the stretch of show over the speed, and its last
    // frame's tick over the speed.
    struct {
        const char* speed;
        const char* times;
        double seconds;
    } const cases[] = {{"0.5", "--start 1:20 --end 1:21", (140 + 1) / 140.0 / 0.5},
                       {"2", "--start 1:20 --end 1:24", (560 + 1) / 140.0 / 2},
                       {"-2", "--start 1:24 --end 1:20", (560 + 1) / 140.0 / 2}};
    for (const auto& clip : cases) {
        SCOPED_TRACE(clip.speed);
        const fs::path file = dir / (std::string(clip.speed) + ".mkv");
        run_result r = run_zaxamator(dir, std::string("--quiet --speed ") + clip.speed + " " +
                                              clip.times + " --capture " + in_quotes(file));
        ASSERT_EQ(r.status, 51) << r.err;
        auto fields = probe(file);
        EXPECT_NEAR(number(fields, "format.duration"), clip.seconds, 1.0 / 60);
        const std::vector<int16_t> sound = decoded_left(file);
        EXPECT_NEAR(double(sound.size()) / 44100, clip.seconds, 0.001);
        EXPECT_LT(std::abs(spectrum_shift(plain_spectrum, long_term_spectrum(sound))), 1.0);
        EXPECT_NEAR(20 * std::log10(rms_of(sound, 0, sound.size()) / plain_level), 0.0, 3.0);
    }
}

}  // namespace
