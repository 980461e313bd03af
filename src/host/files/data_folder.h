// Where the show's data is looked for when no --data is given and the
// current folder holds none.
#pragma once

#include <string>
#include <vector>

// The candidate folders, most specific first.
std::vector<std::string> default_data_folders();
