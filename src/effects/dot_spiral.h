// The dot spiral: 2000 dots on a 3D spiral over grey and white bands.
#pragma once
void dot_spiral_setup();
void dot_spiral_part();
