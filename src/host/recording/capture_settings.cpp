// Capture to video (capture.h): the settings by quality and size, and the monitor's look drawn
// into a recording's frame.
#include "host/recording/capture.h"

#include <algorithm>
#include <cstdlib>

double encoder_stall_seconds() {
    const char* text = std::getenv("ZAX_ENCODER_TIMEOUT");
    if (text && *text) {
        char* end = nullptr;
        double seconds = std::strtod(text, &end);
        if (*end == 0 && seconds >= 0.1 && seconds <= 3600) return seconds;
    }
    return 30.0;
}

capture_settings capture_settings_for(const std::string& quality, const std::string& size,
                                      picture_look look) {
    capture_settings settings;
    parse_capture_size(size, settings.size);  // checked with the options: 400p if not
    settings.look = look;
    settings.lossless = quality == "lossless";
    settings.small = quality == "small";
    // Measured on a stretch of the show: medium at CRF 18 gives 60 % of
    // ultrafast's file, at CRF 20 45 %, with no loss one can see in the
    // show's flat colours and sharp blocks.
    if (quality == "small") {
        settings.x264_preset = "medium";
        settings.x264_crf = 20;
    }
    // For sharing: the bitrate is capped (ffmpeg_arguments), and a capped
    // bitrate goes further with x264's stronger tools than ultrafast's.
    if (quality == "share") {
        settings.share = true;
        settings.x264_preset = "veryfast";
        settings.x264_crf = 20;
        settings.audio_bitrate = share_audio_bitrate;
    }
    return settings;
}

void draw_crt_frame(crt_look& crt, const uint32_t* screen, const capture_size& size,
                    uint32_t* frame) {
    const size_t width = size_t(size.width);
    const int bottom = size.picture_y + size.picture_height;
    std::fill(frame, frame + width * size_t(size.picture_y), 0u);
    std::fill(frame + width * size_t(bottom), frame + width * size_t(size.height), 0u);
    for (int y = size.picture_y; y < bottom; ++y) {
        uint32_t* row = frame + width * size_t(y);
        std::fill(row, row + size.picture_x, 0u);
        std::fill(row + size.picture_x + size.picture_width, row + width, 0u);
    }
    crt.draw(screen, size.picture_width, size.picture_height,
             frame + width * size_t(size.picture_y) + size_t(size.picture_x), width,
             crt_vector_level());
}
