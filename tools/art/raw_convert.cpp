// zaxamator-raw: converts the show's RAW pictures to PNG and back, so an artist
// can check any picture or replace it with one of their own.
//
//   zaxamator-raw to-raw IN.png OUT.RAW    PNG → RAW; the size comes from OUT's file name
//   zaxamator-raw to-png IN.RAW OUT.png    RAW → PNG; the size comes from IN's file name
//   zaxamator-raw list                     the inventory: names and sizes
//
// A RAW file carries no size, so names are looked up in the one inventory
// (src/pictures/picture_files.h), exactly as the show opens them.  A PNG of the
// wrong size, an unknown name or a RAW file of the wrong length is an error
// (exit status 1); a PNG with alpha is composed over black.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "viewer/file_names.h"
#include "pictures/picture_files.h"
#include "png/png_file.h"

namespace {

int usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: zaxamator-raw to-raw IN.png OUT.RAW   (size from OUT's name)\n"
                 "       zaxamator-raw to-png IN.RAW OUT.png   (size from IN's name)\n"
                 "       zaxamator-raw list\n");
    return to == stdout ? 0 : 2;
}

// The file's own name: after the last '/' (on Windows also after a backslash
// or a drive's colon).
std::string base_name(const std::string& path) {
    return file_name_text(file_path(path).filename());
}

bool same_ignoring_case(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The inventory entry for a path's file name, or null with a message printed.
const picture_file* lookup(const std::string& path) {
    const std::string name = base_name(path);
    int i = picture_index(name);
    if (i >= 0) return &picture_files[i];
    for (const picture_file& f : picture_files)
        if (same_ignoring_case(name, f.name)) {
            std::fprintf(
                stderr, "zaxamator-raw: unknown picture name \"%s\": the show opens it as \"%s\"\n",
                name.c_str(), f.name);
            return nullptr;
        }
    std::fprintf(stderr,
                 "zaxamator-raw: unknown picture name \"%s\": not in the show's inventory "
                 "(see zaxamator-raw list)\n",
                 name.c_str());
    return nullptr;
}

int to_raw(const std::string& in, const std::string& out) {
    const picture_file* f = lookup(out);
    if (!f) return 1;
    rgb_image image;
    std::string why = read_png(in, image);
    if (!why.empty()) {
        std::fprintf(stderr, "zaxamator-raw: cannot read %s: %s\n", in.c_str(), why.c_str());
        return 1;
    }
    if (image.width != f->width || image.height != f->height) {
        std::fprintf(stderr, "zaxamator-raw: %s is %d x %d pixels, but %s must be %d x %d\n",
                     in.c_str(), image.width, image.height, f->name, int(f->width), int(f->height));
        return 1;
    }
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "zaxamator-raw: cannot write %s\n", out.c_str());
        return 1;
    }
    bool ok = std::fwrite(image.rgb.data(), 1, image.rgb.size(), file) == image.rgb.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "zaxamator-raw: cannot write %s\n", out.c_str());
        std::remove(out.c_str());
        return 1;
    }
    return 0;
}

int to_png(const std::string& in, const std::string& out) {
    const picture_file* f = lookup(in);
    if (!f) return 1;
    std::FILE* file = std::fopen(in.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "zaxamator-raw: cannot open %s\n", in.c_str());
        return 1;
    }
    rgb_image image;
    image.width = f->width;
    image.height = f->height;
    image.rgb.resize(size_t(f->raw_bytes()) + 1);
    size_t got = std::fread(image.rgb.data(), 1, image.rgb.size(), file);
    std::fclose(file);
    if (got != size_t(f->raw_bytes())) {
        std::fprintf(stderr,
                     "zaxamator-raw: %s has %s %d bytes, but %s must be exactly %d (%d x %d x 3)\n",
                     in.c_str(), got > size_t(f->raw_bytes()) ? "more than" : "only",
                     int(got > size_t(f->raw_bytes()) ? f->raw_bytes() : int32_t(got)), f->name,
                     int(f->raw_bytes()), int(f->width), int(f->height));
        return 1;
    }
    image.rgb.resize(size_t(f->raw_bytes()));
    std::string why = write_png(out, image);
    if (!why.empty()) {
        std::fprintf(stderr, "zaxamator-raw: cannot write %s: %s\n", out.c_str(), why.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")))
        return usage(stdout);
    if (argc == 2 && !std::strcmp(argv[1], "list")) {
        for (const picture_file& f : picture_files)
            std::printf("%-13s %4d x %-4d %8d bytes\n", f.name, int(f.width), int(f.height),
                        int(f.raw_bytes()));
        return 0;
    }
    if (argc == 4 && !std::strcmp(argv[1], "to-raw")) return to_raw(argv[2], argv[3]);
    if (argc == 4 && !std::strcmp(argv[1], "to-png")) return to_png(argv[2], argv[3]);
    return usage(stderr);
}
