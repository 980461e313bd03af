/*
 * Runs shell command lines for tests and keeps what they print. run_command passes input, output
 * and error through files in the given folder, reads them back with slurp and then removes them;
 * command_output reads a pipe instead. in_quotes wraps a path for such command lines.
 */
#include "support/program_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string in_quotes(const fs::path& path) { return "'" + path.string() + "'"; }

std::string command_output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) text.append(block, n);
    pclose(pipe);
    return text;
}

run_result run_command(const fs::path& folder, const std::string& command,
                       const std::string& input) {
    std::ofstream(folder / "stdin.txt", std::ios::binary) << input;
    // The command sits inside braces and ends with its own newline, so a trailing shell comment in
    // it cannot swallow the redirections that follow.
    std::string line = "cd " + in_quotes(folder) + " && { " + command +
                       "\n} < stdin.txt > stdout.txt 2> stderr.txt";
    int raw = std::system(line.c_str());
    run_result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(folder / "stdout.txt");
    r.err = slurp(folder / "stderr.txt");
    std::error_code ignored;
    for (const char* name : {"stdin.txt", "stdout.txt", "stderr.txt"})
        fs::remove(folder / name, ignored);
    return r;
}
