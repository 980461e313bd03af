/*
 * Runs ffprobe and ffmpeg as shell commands for the capture tests, turns ffprobe's sectioned
 * output into a flat map of kind.key fields, and gives each test a fresh temporary folder, removed
 * after it.
 */
#include "support/media_files.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "support/program_run.h"

namespace fs = std::filesystem;

bool have_ffmpeg() {
    return std::system(
               "command -v ffmpeg > /dev/null 2>&1 && command -v ffprobe > /dev/null 2>&1") == 0;
}

std::map<std::string, std::string> probe(const fs::path& file) {
    std::string text = command_output(
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_type,codec_name,sample_rate,r_frame_rate,avg_frame_rate,nb_frames,"
        "nb_read_frames,duration,width,height,display_aspect_ratio:format=duration,format_name"
        " -of default " +
        in_quotes(file));
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    std::string line;
    std::map<std::string, std::string> stream;
    while (std::getline(lines, line)) {
        if (line == "[STREAM]" || line == "[FORMAT]") {
            stream.clear();
        } else if (line == "[/STREAM]" || line == "[/FORMAT]") {
            // A stream's fields are keyed by its codec_type, such as video or audio, and the
            // container's by format; the first section of a kind wins, so a second audio stream
            // adds no fields.
            std::string kind = line == "[/FORMAT]" ? "format" : stream["codec_type"];
            for (auto& [key, value] : stream)
                if (!fields.count(kind + "." + key)) fields[kind + "." + key] = value;
        } else if (size_t eq = line.find('='); eq != std::string::npos) {
            stream[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return fields;
}

double number(const std::map<std::string, std::string>& fields, const std::string& key) {
    auto it = fields.find(key);
    // A present field that is not a number reads as 0; only an absent one reads as -1.
    return it == fields.end() ? -1.0 : std::atof(it->second.c_str());
}

void temp_folder_test::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "zax-capture-XXXXXX").string();
    dir = mkdtemp(pattern.data());
}

void temp_folder_test::TearDown() {
    if (!dir.empty()) fs::remove_all(dir);
}

void ffmpeg_folder::SetUp() {
    // Skipping before the base SetUp leaves dir empty, so TearDown removes nothing.
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    temp_folder_test::SetUp();
}
