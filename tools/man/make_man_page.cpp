// Writes the manual page: the template from packaging/ with its OPTIONS and
// EXIT STATUS sections made from the program's own option table, so the
// page lists what the program takes.
//
//   make_man_page TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "viewer/options.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_man_page TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "make_man_page: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << options_man_page(page.str());
    if (!out.flush()) {
        std::fprintf(stderr, "make_man_page: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
