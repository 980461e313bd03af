// What a line of the frame log is, for every host that writes one (the
// desktop program's writer, host/files/frame_log.h, and the page's):
//
//   <platform tick> <tick_count> <hash>
//
// the platform tick (1/140 s since start, pc/host/clock.h) and the show's
// own tick count when the frame was presented, and the FNV-1a 64 hash of the
// 256000 bytes of the program's frame as 16 lower-case hex digits.  Two
// runs under the simulated clock give the same log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// FNV-1a, 64 bits.
uint64_t fnv1a_64(const void* data, size_t bytes);
// The same hash of `count` (1 to fnv1a_batch) buffers of `bytes` each, side
// by side: hashes[k] = fnv1a_64(frames[k], bytes), in about the time of one.
inline constexpr size_t fnv1a_batch = 4;
void fnv1a_64_batch(const void* const* frames, size_t count, size_t bytes, uint64_t* hashes);
// Writes one line of the log.  fprintf's result: negative when it failed.
int write_frame_log_line(std::FILE* file, int64_t platform_tick, int32_t show_tick, uint64_t hash);
