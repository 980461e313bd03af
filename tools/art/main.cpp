// make_pictures OUTDIR: paints the show's 32 pictures into OUTDIR as RAW files
// (byte-identical on every run and machine) and a contact sheet for review.
#include <cstdio>
#include <string>
#include <vector>

#include "art/pictures.h"
#include "pictures/picture_files.h"
#include "png/png_file.h"

// Returns false if opening, the full write or closing fails. fclose is checked because buffered
// bytes may fail to flush there.
static bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The push order below must match the inventory's order, which is checked name by name before
// writing.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures OUTDIR\n");
        // Exit status 2 means wrong usage; 1 means a painting or writing failure.
        return 2;
    }
    const std::string dir = argv[1];

    std::vector<named_raw> files;
    files.push_back({"TITRE.RAW", paint_title().raw()});
    overlay_pair spiral = paint_spiral_picture();
    files.push_back({"PIX1.RAW", spiral.picture});
    files.push_back({"PIX1M.RAW", spiral.mask});
    for (int i = 0; i < 9; ++i) files.push_back({tunnel_map_names[i], paint_tunnel_map(i).raw()});
    files.push_back({"TEXTURE1.RAW", paint_rotozoom_texture().raw()});
    for (int k = 0; k < 9; ++k) {
        overlay_pair p = paint_caption(k);
        files.push_back({overlay_names[k], p.picture});
        files.push_back({overlay_mask_names[k], p.mask});
    }
    files.push_back({"SCROLL.RAW", paint_scroller().raw()});

    // The count is checked before anything is written, so a mismatch leaves OUTDIR untouched.
    if (int(files.size()) != picture_file_count) {
        std::fprintf(stderr, "make_pictures: painted %d pictures, the inventory lists %d\n",
                     int(files.size()), picture_file_count);
        return 1;
    }
    for (int i = 0; i < picture_file_count; ++i) {
        const picture_file& pf = picture_files[i];
        // Both the name at this position and the byte size must match the inventory entry.
        if (files[size_t(i)].name != pf.name ||
            int(files[size_t(i)].bytes.size()) != pf.raw_bytes()) {
            std::fprintf(stderr, "make_pictures: %s has %d bytes, expected %s with %d\n",
                         files[size_t(i)].name.c_str(), int(files[size_t(i)].bytes.size()), pf.name,
                         int(pf.raw_bytes()));
            return 1;
        }
        // Stops at the first failed write, and files written before it remain.
        if (!write_file(dir + "/" + pf.name, files[size_t(i)].bytes)) {
            std::fprintf(stderr, "make_pictures: cannot write %s/%s\n", dir.c_str(), pf.name);
            return 1;
        }
    }

    rgb_image sheet;
    // contact_sheet reports the sheet's size through the width and height references.
    sheet.rgb = contact_sheet(files, sheet.width, sheet.height);
    // write_png gives an empty string on success, otherwise the reason it failed.
    std::string why = write_png(dir + "/contact-sheet.png", sheet);
    if (!why.empty()) {
        std::fprintf(stderr, "make_pictures: contact sheet: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
