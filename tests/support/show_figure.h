// The message of a test that pins a figure of the show (a speed, a schedule,
// a frame count): a change there changes what the show draws, so a failure
// says which figure it is and where the change can be seen and accepted.
#pragma once

#include <string>

inline std::string show_figure(const std::string& what) {
    return what + " (a figure of the show): `./zax frames` shows what changed on screen";
}
