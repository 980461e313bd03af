// A sound output that plays nothing and counts what it is handed: the
// frames written are the frames played.
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/host/audio.h"

struct counting_audio_output : audio_output {
    std::atomic<int64_t> frames{0};
    bool open(int) override { return true; }
    void write(const int16_t*, int count) override { frames += count; }
    int64_t played_frames() override { return frames; }
    void close() override {}
};
