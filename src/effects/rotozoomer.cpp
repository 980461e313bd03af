// Not written yet: the effect joins the timeline when its file lands.
#include "effects/rotozoomer.h"
void rotozoom_setup() {}
void rotozoom_part(int32_t, int32_t) {}
