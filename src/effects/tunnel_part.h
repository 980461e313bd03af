// The tunnel effect: ray-cast tunnel with two glow emitters, in passes.
#pragma once
#include <cstdint>
int tunnel_part_setup();
void tunnel_part(int32_t pass, int32_t budget);
