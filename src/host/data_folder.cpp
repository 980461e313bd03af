// The data the program was built with, then the data it was installed with.
#include "host/data_folder.h"

std::vector<std::string> default_data_folders() {
    std::vector<std::string> folders;
    for (const char* folder : {ZAX_BUILD_DATA_DIR, ZAX_INSTALL_DATA_DIR})
        if (*folder) folders.push_back(folder);
    return folders;
}
