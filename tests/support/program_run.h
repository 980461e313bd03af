// What the tests that start the program as a user would keep of a run.
#pragma once

#include <filesystem>
#include <string>

struct run_result {
    int status = -1;  // the exit status, -1 when the program did not exit by itself
    std::string out, err;
};

// The whole file as bytes; empty when it cannot be read.
std::string slurp(const std::filesystem::path& path);
