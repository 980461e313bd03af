// The main routine of the show: start-up, loading, the timeline, shut-down.
#pragma once

// Exit statuses.  51 is the character count of the closing line, which the
// main routine returns; 255 is the sound kit's failure.
inline constexpr int exit_complete = 51;
inline constexpr int exit_sound_failure = 255;
inline constexpr int exit_user_break = 3;    // Esc (or end of input) at the video-mode menu
inline constexpr int exit_missing_data = 4;  // the tunnel's textures could not be loaded

int demo_main();
