// What the capture tests make and read back: the recordings' sizes by name,
// screens of random colours, a file's frames as ffmpeg decodes them, and
// the monitor's look as its plain reference draws it at a recording's size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "viewer/capture_format.h"

// Nanoseconds from the start at a tick of 1/140 s.
constexpr int64_t tick_ns(int64_t tick) { return tick * 1'000'000'000 / 140; }

// A size by its name (the name must be good).
capture_size size_of(const std::string& name);

// Random colours with hard edges: every pixel differs from its neighbours.
std::vector<uint32_t> random_screen(uint32_t seed);

// The decoded frames of a file as 0x00RRGGBB words.
std::vector<uint32_t> decoded_frames(const std::filesystem::path& file);

// Frames n of a file (in order), decoded as 0x00RRGGBB words, one after another.
std::vector<uint32_t> decoded_frames(const std::filesystem::path& file,
                                     const std::vector<int>& numbers);

// What a frame of a crt recording must hold, by the look's plain reference:
// black, the look drawn in the 4:3 picture's place.
std::vector<uint32_t> crt_reference(const uint32_t* screen, const capture_size& size);
