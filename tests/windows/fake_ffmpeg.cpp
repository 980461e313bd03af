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
//                           everything and then hangs: a hung encoder;
//                           "think" reads everything, then computes for 8 s
//                           writing nothing before it writes its file (a
//                           GIF's palette being made)
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

void hang_if(const char* when) {
    const char* hang = std::getenv("ZAX_FAKE_FFMPEG_HANG");
    if (hang && std::string(hang) == when) std::this_thread::sleep_for(std::chrono::hours(24));
}

// The arguments as a Windows program of any language sees them: the
// command line in UTF-16 (the log keeps them as UTF-8).
std::vector<std::wstring> wide_arguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments(wide, wide + count);
    LocalFree(wide);
    return arguments;
}

std::string utf8(const std::wstring& text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                    nullptr, nullptr);
    std::string result(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), bytes, nullptr,
                        nullptr);
    return result;
}

long long drain(int fd) {
    static thread_local char block[1 << 16];
    long long total = 0;
    for (int n; (n = _read(fd, block, sizeof block)) > 0;) total += n;
    return total;
}

}  // namespace

int main() {
    const std::vector<std::wstring> args = wide_arguments();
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
    if (const char* hang = std::getenv("ZAX_FAKE_FFMPEG_HANG"); hang && std::string(hang) == "think") {
        volatile unsigned long long work = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (std::chrono::steady_clock::now() < until)
            for (int i = 0; i < 100000; ++i) work = work + unsigned(i);
    }

    std::wstring output = args.size() > 1 ? args.back() : L"";
    if (output.rfind(L"file:", 0) == 0) output = output.substr(5);
    if (std::FILE* file = _wfopen(output.c_str(), L"wb")) {
        std::fputs("not a video\n", file);
        std::fclose(file);
    }
    if (const char* log_path = std::getenv("ZAX_FAKE_FFMPEG_LOG")) {
        if (std::FILE* log = std::fopen(log_path, "wb")) {
            for (const std::wstring& arg : args) std::fprintf(log, "%s\n", utf8(arg).c_str());
            std::fprintf(log, "video %lld\nsound %lld\n", video, sound);
            std::fclose(log);
        }
    }
    return 0;
}
