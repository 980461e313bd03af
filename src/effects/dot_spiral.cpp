// Not written yet: the effect joins the timeline when its file lands.
#include "effects/dot_spiral.h"
void dot_spiral_setup() {}
void dot_spiral_part() {}
