// What --capture writes: the size of the picture in the file (--capture-size)
// and the kind of file, chosen by its extension.
//
// Sizes: the screen is 320x200 and was shown at 4:3.  "400p" is the screen
// doubled, 640x400 with pixels 5/6 as wide as tall (video players show it
// at 4:3); every other size has square pixels and holds an exactly 4:3
// picture, centred, black around it where the frame is not 4:3.  An
// animated picture has square pixels always: browsers and chats ignore a
// GIF's aspect byte and WebP has none.  1200p
// (1600x1200) makes every screen pixel an exact 5x6 block; the others are
// scaled sharp-bilinear (host/recording/sharp_scaler.h).
//
// Formats by extension:
//   .mp4   H.264 + AAC          .mkv  H.264 + FLAC (lossless: RGB + FLAC)
//   .webm  VP9 + Opus (48 kHz)  .gif  a palette made for the clip, 50 fps
//   .webp  animated WebP, 50 fps (lossless: WebP's own lossless mode)
#pragma once

#include <string>

#include "viewer/crt_look.h"

struct capture_size {
    int width = 640;  // the frame in the file
    int height = 400;
    // Where the 4:3 picture lies in the frame.
    int picture_x = 0, picture_y = 0;
    int picture_width = 640, picture_height = 400;
    // The shape of the frame's pixels: 5:6 for 400p, square otherwise.
    int pixel_aspect_width = 5, pixel_aspect_height = 6;

    bool doubled() const { return width == 640 && height == 400 && pixel_aspect_width == 5; }
};

// "400p", "1200p", "1080p", "1440p", "2160p" or "WxH" (even numbers, from
// 320x240 to 7680x4320).  Empty string on success, else what is accepted.
std::string parse_capture_size(const std::string& text, capture_size& size);

// A frame of width x height with the 4:3 picture centred in it.
capture_size square_pixel_size(int width, int height);

struct capture_format {
    const char* extension;  // ".mp4"
    const char* muxer;      // ffmpeg's name of the container
    bool sound;             // the file carries the music
    bool animation;         // an animated picture: 50 frames a second, no sound
    bool lossless;          // can be written with --capture-quality lossless
};

// The format for a file name by its extension (in any case), or null.
const capture_format* capture_format_for(const std::string& path);

// The extensions accepted, for messages: ".mp4, .mkv, .webm, .gif or .webp".
std::string capture_extensions();

// The size a recording takes when --capture-size is not given: 400p for the
// videos, 640x480 for the animated pictures (320x240 for "share", whose
// GIF must fit a chat's limit).  A video to share is 640x480 too: chats
// that ignore a video's pixel shape would show 400p's 5:6 pixels squashed.
std::string default_capture_size(const std::string& path, const std::string& quality);

// The size asked for, or the default when `size` is empty.
std::string capture_size_or_default(const std::string& path, const std::string& quality,
                                    const std::string& size);

// The capture's options taken together, checked before anything is opened:
// the file's extension, the quality for that format and the size (empty:
// the default; 400p's tall pixels only in a video).  Empty
// string, or what is wrong (the program then ends with status 2).
std::string check_capture_options(const std::string& path, const std::string& quality,
                                  const std::string& size);

// The monitor's scanlines and grille beat against the pixels of a smaller
// picture: --look crt records pictures of 1080 rows or more.
inline constexpr int crt_capture_rows = 1080;

// Whether the look can be drawn at this recording's size: empty string, or
// what is needed (the program then ends with status 2).
std::string check_capture_look(picture_look look, const capture_size& size);
