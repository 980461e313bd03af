// The rotozoomer: a turning texture under the light-ray blur, with a caption.
#pragma once
#include <cstdint>
void rotozoom_setup();
void rotozoom_part(int32_t pass, int32_t budget);
