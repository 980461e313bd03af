// RAW pictures: headerless files of red, green, blue byte triplets, loaded
// into 32-bit pixels 0x00RRGGBB.
#pragma once

#include <cstdint>
#include <string>

#include "pictures/picture_files.h"

// How a picture file loaded.
enum class raw_load {
    whole,       // every byte there
    short_file,  // read to its end, the rest black
    unreadable,  // missing, not a regular file, or no memory: dst untouched
};

// Reads `byte_count` bytes of "name" (opened as given, relative to the
// current folder, only when it is a regular file) into dst, byte_count / 3
// pixels.  Pixels past the end of a short file come out black.  A file
// short or unreadable is named on stderr with the reason; or, when `why` is
// given, the reason goes there ("short: 1000 of 192000 bytes", "cannot be
// read: ...") for a caller that cannot go on without the picture to say.
raw_load read_raw_image(uint32_t* dst, const char* name, int32_t byte_count,
                        std::string* why = nullptr);

// Loads a picture of the list into `block`, allocating the block first when
// it is still null (so a second set-up reuses it).  1 when the file was read
// whole; 0 when it was short (the rest black) or unreadable (all black).
int load_picture_block(uint32_t*& block, const picture_file& file, std::string* why = nullptr);

// A zero-filled block for one picture of the list (black if its file never
// loads).  Stops the program with a message on stderr and status 1 if
// memory runs out.  Never freed.
uint32_t* alloc_picture(const picture_file& file);
