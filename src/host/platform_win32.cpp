// The platform seam on Windows.  Names are UTF-8 in the program and UTF-16
// at the system: every file is opened through the wide ("W") functions.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <shellapi.h>

#include <cstdint>

#include "host/platform.h"
#include "viewer/file_names.h"

const option_host this_host = on_windows;

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(bytes > 0 ? size_t(bytes) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), bytes, nullptr, nullptr);
        text.resize(text.size() - 1);  // the terminating zero
        arguments.push_back(std::move(text));
    }
    LocalFree(wide);
    return arguments;
}

void print_utf8(std::FILE* stream, const std::string& text) {
    HANDLE handle = HANDLE(_get_osfhandle(_fileno(stream)));
    DWORD mode;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        std::fputs(text.c_str(), stream);
        return;
    }
    std::fflush(stream);  // what was printed before comes first
    std::wstring wide(text.size(), L'\0');  // never more UTF-16 units than UTF-8 bytes
    int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(),
                                    int(wide.size()));
    const wchar_t* p = wide.data();
    for (DWORD written = 0; count > 0; p += written, count -= int(written))
        if (!WriteConsoleW(handle, p, DWORD(count), &written, nullptr) || written == 0) break;
}

bool display_available() { return true; }  // Windows always has its desktop

// The picture in the console is drawn with POSIX terminal sequences only.
bool terminal_picture_possible() { return false; }

std::unique_ptr<picture_output> make_terminal_output() { return nullptr; }

// Windows has no symbolic links a program of ours could be led through here.
int create_new_file(const std::string& path) {
    return _wopen(file_path(path).c_str(),
                  _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int open_stream_for_writing(const std::string& path) {
    return _wopen(file_path(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

// Windows keeps no owner on a link that a program could compare.
bool link_may_be_followed(const std::string&) { return true; }

int duplicate_for_writing(int descriptor) {
    int fd = _dup(descriptor);
    if (fd >= 0) _setmode(fd, _O_BINARY);
    return fd;
}

// The volume's serial number and the file's index, which NTFS keeps for
// every file as Unix keeps an inode number.
std::string file_identity(const std::string& path, int descriptor) {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool own = false;
    if (descriptor >= 0) {
        file = HANDLE(_get_osfhandle(descriptor));
    } else {
        file = CreateFileW(file_path(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        own = true;
    }
    if (file == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    if (own) CloseHandle(file);
    if (!known) return {};
    return std::to_string(info.dwVolumeSerialNumber) + ":" +
           std::to_string((uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

bool process_running(int64_t pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFll) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // another user's
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::tm local_time(std::time_t now) {
    std::tm local{};
    localtime_s(&local, &now);
    return local;
}

void hold_standard_descriptors_open() {
    // The C runtime's descriptors: a closed one has no handle behind it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) != -1) continue;
        int held = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (held >= 0 && held != fd) _close(held);
    }
}

quiet_standard_error::quiet_standard_error() {
    std::fflush(stderr);
    saved = _dup(_fileno(stderr));
    int null = _open("NUL", _O_WRONLY);
    if (saved >= 0 && null >= 0) _dup2(null, _fileno(stderr));
    if (null >= 0) _close(null);
}

quiet_standard_error::~quiet_standard_error() {
    if (saved < 0) return;
    std::fflush(stderr);
    _dup2(saved, _fileno(stderr));
    _close(saved);
}

void close_descriptor(int fd) {
    if (fd >= 0) _close(fd);
}

int64_t descriptor_file_size(int fd) {
    struct _stat64 info;
    return fd >= 0 && _fstat64(fd, &info) == 0 ? int64_t(info.st_size) : -1;
}

bool standard_error_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

// The window's display on Windows has no exit of its own to catch.
void survive_display_loss(SDL_Window*) {}

bool fullscreen_possible(SDL_Window*) { return true; }
bool display_connection_lost() { return false; }
