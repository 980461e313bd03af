// On Windows the program travels as a folder: the data is the "data"
// folder beside the .exe, wherever that was unpacked (in a folder of any
// name: the .exe's path is asked for in UTF-16).
#include <windows.h>

#include <filesystem>

#include "host/files/data_folder.h"
#include "viewer/file_names.h"

std::vector<std::string> default_data_folders() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    return {file_name_text(std::filesystem::path(name).parent_path() / "data")};
}
