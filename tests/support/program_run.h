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

// Runs `command` (a /bin/sh command line) in `folder` with `input` on its
// standard input, and keeps its exit status, standard output and standard
// error.  The files that carry them (stdin.txt, stdout.txt, stderr.txt in
// `folder`) are removed afterwards.
run_result run_command(const std::filesystem::path& folder, const std::string& command,
                       const std::string& input = "");

// `path` in single quotes for /bin/sh (a path with no single quote in it).
std::string in_quotes(const std::filesystem::path& path);

// Everything a /bin/sh command line prints on standard output (its standard
// error goes where the test's goes); empty when it cannot be started.
std::string command_output(const std::string& command);
