// The encoder's process on Windows: found on PATH, started with
// CreateProcess, its inputs handed over as C runtime descriptors 3 and 4.
//
// A program built on the Microsoft C runtime takes its descriptors from the
// table a parent passes in STARTUPINFO's reserved block (a count, one flag
// byte per descriptor, then one handle per descriptor), so ffmpeg reads the
// picture from "pipe:3" and the sound from "pipe:4" exactly as on Linux.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>

#include "host/recording/ffmpeg.h"
#include "viewer/file_names.h"

namespace {

// The processes started here by number, so that the number stays valid
// until the process has been waited for.
std::mutex children_mutex;
std::map<pid_t, HANDLE> children;

HANDLE child_handle(pid_t child) {
    std::lock_guard lock(children_mutex);
    auto it = children.find(child);
    return it == children.end() ? nullptr : it->second;
}

bool is_file(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// UTF-8 text as the wide functions take it.
std::wstring wide_text(const std::string& text) {
    int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(count > 0 ? count : 0), L'\0');
    if (count > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), count);
    return wide;
}

// One argument quoted for CommandLineToArgvW and the C runtime: quotes
// around it, inner quotes escaped, backslashes doubled before a quote.
std::string quote_argument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

HANDLE inheritable_copy(HANDLE handle) {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    return copy;
}

int errno_from_windows(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_BAD_EXE_FORMAT:
        return ENOEXEC;
    case ERROR_NOT_ENOUGH_MEMORY:
        return ENOMEM;
    default:
        return EINVAL;
    }
}

}  // namespace

// PATH read in UTF-16, so a folder of any name is searched.
std::string find_on_path(const std::string& name) {
    const wchar_t* path = _wgetenv(L"PATH");
    std::wistringstream list(path ? path : L"");
    std::wstring dir;
    while (std::getline(list, dir, L';')) {
        if (dir.empty()) continue;
        for (const wchar_t* extension : {L".exe", L""}) {
            std::wstring candidate = dir + L"\\" + wide_text(name) + extension;
            if (is_file(candidate)) return file_name_text(std::filesystem::path(candidate));
        }
    }
    return {};
}

std::string ffmpeg_missing() {
    return "ffmpeg.exe not found: install FFmpeg for Windows and add the folder holding "
           "ffmpeg.exe to PATH";
}

// Descriptors here are never inherited (the pipes are made so); the child
// gets its handles through the reserved block only.
int high_fd(int fd) { return fd; }

int anonymous_log_file() {
    // The temporary folder may have any name (a user's name in it).
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"zax", 0, name)) {
        errno = EACCES;
        return -1;
    }
    // Removed by Windows when the last handle to it closes, however the
    // program ends.
    HANDLE file = CreateFileW(
        name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_from_windows(GetLastError());
        return -1;
    }
    int fd = _open_osfhandle(intptr_t(file), _O_RDWR | _O_BINARY);
    if (fd < 0) CloseHandle(file);
    return fd;
}

// A job that ends its processes when its last handle closes: the program's,
// which Windows closes however the program ends (killed from the Task
// Manager too).  The encoder dies with the program.
static HANDLE encoders_job() {
    static HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (made && !SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                             sizeof limits)) {
            CloseHandle(made);
            made = nullptr;
        }
        return made;
    }();
    return job;
}

int spawn_encoder(const std::vector<std::string>& args, int log_fd, int video_fd, int sound_fd,
                  pid_t& pid) {
    pid = 0;
    // The arguments (UTF-8) quoted, then the whole line in UTF-16, as the
    // child's CommandLineToArgvW or C runtime reads it back.
    std::string command_line;
    for (const std::string& argument : args)
        command_line += (command_line.empty() ? "" : " ") + quote_argument(argument);
    std::wstring wide_command_line = wide_text(command_line);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    HANDLE null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE handles[5] = {null_in, null_out, inheritable_copy(HANDLE(_get_osfhandle(log_fd))),
                         inheritable_copy(HANDLE(_get_osfhandle(video_fd))),
                         inheritable_copy(HANDLE(_get_osfhandle(sound_fd)))};
    constexpr unsigned char open_file = 0x01, open_pipe = 0x09, open_device = 0x41;
    const unsigned char flags[5] = {open_device, open_device, open_file, open_pipe, open_pipe};

    // The reserved block: int count, count flag bytes, count handles, packed.
    std::vector<unsigned char> block(sizeof(int) + sizeof flags + sizeof handles);
    int count = 5;
    std::memcpy(block.data(), &count, sizeof count);
    std::memcpy(block.data() + sizeof count, flags, sizeof flags);
    std::memcpy(block.data() + sizeof count + sizeof flags, handles, sizeof handles);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles[0];
    startup.hStdOutput = handles[1];
    startup.hStdError = handles[2];
    startup.cbReserved2 = WORD(block.size());
    startup.lpReserved2 = block.data();
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(wide_text(args[0]).c_str(), wide_command_line.data(), nullptr,
                                  nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                                  nullptr, &startup, &process);
    DWORD error = started ? 0 : GetLastError();
    for (HANDLE handle : handles)
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (!started) return errno_from_windows(error);
    // In the job before it runs a single instruction (where the system allows
    // no job, it runs all the same).
    if (HANDLE job = encoders_job()) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    pid = pid_t(process.dwProcessId);
    std::lock_guard lock(children_mutex);
    children[pid] = process.hProcess;
    return 0;
}

int make_encoder_pipe(int fds[2]) { return _pipe(fds, 1 << 20, _O_BINARY | _O_NOINHERIT); }

// Windows does not show another process's file offsets.
bool encoder_read_position(pid_t, const std::string&, uint64_t&) { return false; }

// The processor time of the encoder's threads, summed.  GetProcessTimes
// would give it in one call on Windows, but Wine answers it for any process
// with the caller's own times: the encoder looked busy whenever this program
// was (a hung one was never stopped) and idle whenever this program waited
// quietly (a thinking one was stopped).  Its threads' times are the
// encoder's own on both.  A thread that ends takes its time out of the sum;
// the sum only has to change while the encoder works.
bool encoder_processor_time(pid_t child, uint64_t& time) {
    if (!child_handle(child)) return false;  // the number is not held: it could be anyone's
    HANDLE threads = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (threads == INVALID_HANDLE_VALUE) return false;
    auto ticks = [](const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
    uint64_t total = 0;  // in 100 ns
    bool measured = false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(threads, &entry); more; more = Thread32Next(threads, &entry)) {
        if (entry.th32OwnerProcessID != DWORD(child)) continue;
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread) continue;
        FILETIME created, exited, kernel, user;
        if (GetThreadTimes(thread, &created, &exited, &kernel, &user)) {
            total += ticks(kernel) + ticks(user);
            measured = true;
        }
        CloseHandle(thread);
    }
    CloseHandle(threads);
    time = total;
    return measured;
}

// TerminateProcess only begins the end: the process still holds its files
// until it is gone, and a partial file removed before then stays.  So the
// stop waits for it (a few seconds at most: a stuck end is left to Windows).
void stop_encoder(pid_t child) {
    if (HANDLE process = child_handle(child)) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
    }
}

bool encoder_ended(pid_t child, int wait_ms, std::string& how) {
    HANDLE process = child_handle(child);
    DWORD waited = process ? WaitForSingleObject(process, DWORD(wait_ms)) : WAIT_FAILED;
    if (waited == WAIT_TIMEOUT) return false;
    how.clear();
    if (waited == WAIT_FAILED) {
        how = "lost track of ffmpeg";
        return true;
    }
    DWORD status = 1;
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    {
        std::lock_guard lock(children_mutex);
        children.erase(child);
    }
    if (status != 0) how = "ffmpeg exited with status " + std::to_string(status);
    return true;
}
