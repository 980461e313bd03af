// A fresh stand-in PC for tests: simulated clock, tick_count 0, the sound
// kit's 140 Hz callback stood in by a timer event that calls tick_callback,
// keyboard and console cleared, video adapter at power-on.
#pragma once

void start_test_machine();
void stop_test_machine();
