// The painters of the show's pictures, one per group, and the contact sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "art/canvas.h"

// A picture composited by the show with "subtract mask, then add picture": the
// bytes of both files.  Built so that every channel of the picture is at most the
// same channel of the mask (no carries) and the mask is 255 wherever the picture
// is fully opaque.
struct overlay_pair {
    std::vector<uint8_t> picture, mask;
};
// colour: what the overlay shows; alpha: its coverage 0..1; darken: extra darkening
// (a shadow) 0..1 where the overlay is not opaque.
overlay_pair make_overlay(const canvas& colour, const layer& alpha, const layer& darken);

canvas paint_title();                  // TITRE.RAW, 320×200
canvas paint_tunnel_map(int index);    // map0..8.raw, 256×256
canvas paint_rotozoom_texture();       // TEXTURE1.RAW, 256×256
overlay_pair paint_caption(int pass);  // 17/15/14/11/2/3/8/9/16 .RAW and MG, 320×200
overlay_pair paint_spiral_picture();   // PIX1.RAW and PIX1M.RAW, 320×200
canvas paint_scroller();               // SCROLL.RAW, 320×1068

// files: name → bytes, in the inventory's order.  Returns the sheet as RGB bytes.
struct named_raw {
    std::string name;
    std::vector<uint8_t> bytes;
};
std::vector<uint8_t> contact_sheet(const std::vector<named_raw>& files, int& width, int& height);
