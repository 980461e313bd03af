// A stand-in for ffmpeg.exe in the Windows capture tests (there is no
// Windows ffmpeg to test with): it records its arguments and how many bytes
// arrive on descriptors 3 (picture) and 4 (sound), writes a small file where
// the real one would write the video, and exits with the status the test
// asks for.
//
//   ZAX_FAKE_FFMPEG_LOG     where to write the record (one argument a line,
//                           then "video BYTES" and "sound BYTES")
//   ZAX_FAKE_FFMPEG_STATUS  the exit status (0 when unset); non-zero exits
//                           at once, reading nothing, as a failed ffmpeg does
//   ZAX_FAKE_FFMPEG_HANG    "before" hangs reading nothing, "after" reads
//                           everything and then hangs: a hung encoder
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void hang_if(const char* when) {
    const char* hang = std::getenv("ZAX_FAKE_FFMPEG_HANG");
    if (hang && std::string(hang) == when) std::this_thread::sleep_for(std::chrono::hours(24));
}

long long drain(int fd) {
    static thread_local char block[1 << 16];
    long long total = 0;
    for (int n; (n = _read(fd, block, sizeof block)) > 0;) total += n;
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const char* status_text = std::getenv("ZAX_FAKE_FFMPEG_STATUS");
    int status = status_text ? std::atoi(status_text) : 0;
    if (status != 0) {
        std::fprintf(stderr, "fake ffmpeg: failing as asked\n");
        return status;
    }
    hang_if("before");
    // Both inputs at once, as ffmpeg reads them: one alone could stall the writer of the other.
    long long video = 0, sound = 0;
    std::thread sound_reader([&] { sound = drain(4); });
    video = drain(3);
    sound_reader.join();
    hang_if("after");

    std::string output = argc > 1 ? argv[argc - 1] : "";
    if (output.rfind("file:", 0) == 0) output = output.substr(5);
    if (std::FILE* file = std::fopen(output.c_str(), "wb")) {
        std::fputs("not a video\n", file);
        std::fclose(file);
    }
    if (const char* log_path = std::getenv("ZAX_FAKE_FFMPEG_LOG")) {
        if (std::FILE* log = std::fopen(log_path, "wb")) {
            for (int i = 0; i < argc; ++i) std::fprintf(log, "%s\n", argv[i]);
            std::fprintf(log, "video %lld\nsound %lld\n", video, sound);
            std::fclose(log);
        }
    }
    return 0;
}
