// RAW pictures: headerless files of red, green, blue byte triplets, loaded
// into 32-bit pixels 0x00RRGGBB.
#pragma once

#include <cstdint>

#include "pictures/picture_files.h"

// Reads `byte_count` bytes of "name" (opened as given, relative to the
// current folder) into dst, byte_count / 3 pixels.  1 on success, 0 if the
// file cannot be opened; dst is then untouched.  Pixels past the end of a
// short file come out black.
int load_raw_image(uint32_t* dst, const char* name, int32_t byte_count);

// Loads a picture of the list into `block`, allocating the block first when
// it is still null (so a second set-up reuses it).  load_raw_image's result.
int load_picture_block(uint32_t*& block, const picture_file& file);

// A zero-filled block for one picture of the list (black if its file never
// loads).  Stops the program with a message on stderr and status 1 if
// memory runs out.  Never freed.
uint32_t* alloc_picture(const picture_file& file);
