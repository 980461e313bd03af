// The data the program was built with, then the data installed beside it
// (share/zaxamator next to the bin folder it runs from, wherever the package
// was unpacked), then the data at the prefix it was configured for.
#include "host/files/data_folder.h"

#include <filesystem>

std::vector<std::string> default_data_folders() {
    std::vector<std::string> folders;
    if (*ZAX_BUILD_DATA_DIR) folders.push_back(ZAX_BUILD_DATA_DIR);
#ifdef __linux__  // where the program runs from; other systems look only at the prefix
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        folders.push_back((program.parent_path().parent_path() / "share" / "zaxamator").string());
#endif
    folders.push_back(ZAX_INSTALL_DATA_DIR);
    return folders;
}
