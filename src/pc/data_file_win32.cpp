// Opening data files on Windows: see data_file.h.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "pc/data_file.h"
#include "pc/host/clock.h"

// Windows: a device name (CON, NUL, COM1 ...) opens a device wherever it is
// written, so what was opened is asked: only a file on a disk is read.
namespace {

// The name (UTF-8) as the wide functions take it: a data folder of any name.
std::wstring wide_name(const char* name) {
    int count = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring wide(size_t(count > 0 ? count : 1), L'\0');
    if (count > 0) MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), count);
    return wide;
}

}  // namespace

std::FILE* open_data_file(const char* name, std::string& why, int64_t& size) {
    size = 0;
    why.clear();
    timer_host_turn();
    const std::wstring wide = wide_name(name);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        why = "a folder, not a file";
        return nullptr;
    }
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        why = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? std::strerror(ENOENT)
              : error == ERROR_ACCESS_DENIED                                 ? std::strerror(EACCES)
                                                                             : std::strerror(EIO);
        return nullptr;
    }
    LARGE_INTEGER length{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &length)) {
        why = "not a regular file";
        CloseHandle(handle);
        return nullptr;
    }
    int fd = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        why = std::strerror(errno);
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (!file) {
        why = std::strerror(errno);
        _close(fd);
        return nullptr;
    }
    size = int64_t(length.QuadPart);
    return file;
}
