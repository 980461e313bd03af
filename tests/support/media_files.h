// What the capture tests read back from the files the program wrote: ffmpeg
// and ffprobe's view of them, in a fresh folder for each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

// Whether ffmpeg and ffprobe are on the PATH.
bool have_ffmpeg();

// ffprobe's fields of the first video and audio streams and of the
// container, as "video.r_frame_rate", "video.nb_frames" (as the file says),
// "video.nb_read_frames" (as decoded), "audio.sample_rate",
// "format.duration", ...; a field the file lacks is absent.
std::map<std::string, std::string> probe(const std::filesystem::path& file);

// A field as a number; -1 when it is absent.
double number(const std::map<std::string, std::string>& fields, const std::string& key);

// Each test works in a fresh folder of its own, `dir`.
class temp_folder_test : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    void SetUp() override;
    void TearDown() override;
};

// The same, skipped where ffmpeg is not installed.
class ffmpeg_folder : public temp_folder_test {
  protected:
    void SetUp() override;
};
