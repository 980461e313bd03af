// The title: the title picture sharpening out of a horizontal blur.
#pragma once
#include <cstdint>
void build_reciprocal_table();
void load_title_picture();
void title_part();
