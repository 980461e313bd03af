// Not written yet: the effect joins the timeline when its file lands.
#include "effects/tunnel_part.h"
int tunnel_part_setup() { return 1; }
void tunnel_part(int32_t, int32_t) {}
