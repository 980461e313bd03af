// The sound kit's PCM through Web Audio.
#include <emscripten.h>

#include "web/page.h"

EM_JS(int, js_audio_open, (int rate), { return zaxPage.audioOpen(rate) ? 1 : 0; });
EM_JS(void, js_audio_write, (const int16_t* frames, int count),
      { zaxPage.audioWrite(HEAP16.subarray(frames >> 1, (frames >> 1) + 2 * count)); });
EM_JS(double, js_audio_played, (), { return zaxPage.audioPlayed(); });
EM_JS(void, js_audio_close, (), { zaxPage.audioClose(); });
EM_JS(void, js_audio_restart, (), { zaxPage.audioRestart(); });
EM_JS(void, js_audio_hold, (int held), { zaxPage.audioHold(held !== 0); });
EM_JS(double, js_audio_queued, (), { return zaxPage.audioQueued(); });
EM_JS(double, js_audio_stray_ms, (), { return zaxPage.audioStrayMs(); });
EM_JS(int, js_audio_sounding, (), { return zaxPage.audioSounding() ? 1 : 0; });
EM_JS(void, js_audio_grain, (const int16_t* frames, int count),
      { zaxPage.audioGrain(HEAP16.subarray(frames >> 1, (frames >> 1) + 2 * count)); });

bool page_audio::open(int rate) { return js_audio_open(rate) != 0; }

void page_audio::write(const int16_t* frames, int count) { js_audio_write(frames, count); }

int64_t page_audio::played_frames() { return int64_t(js_audio_played()); }

void page_audio::close() { js_audio_close(); }

// The timer runs only when the program waits, and a browser may keep it out
// for a frame or two: 0.1 s ahead keeps Web Audio from running dry.
int page_audio::lead_frames() const { return sound_mix_rate / 10; }

// Frames handed over and not yet heard: batched, scheduled, or on their
// way through the browser's output.
int64_t page_audio::queued_frames() { return int64_t(js_audio_queued()); }

// Within 15 ms of show where the browser says which sample its speakers
// play when (the output timestamp); 50 where it only says how far it has
// rendered, a rendering buffer at a time.
double page_audio::stray_ms() const { return js_audio_stray_ms(); }

// Buffers scheduled and not yet played out (queued_frames never says 0:
// a frame handed over now waits at least for the next rendering buffer).
bool page_audio::sounding() { return js_audio_sounding() != 0; }

// A seek or another speed: what was queued and not yet heard goes, faded.
void page_audio::restart() { js_audio_restart(); }

// Paused: the audio context stands where it is, the queue kept for the resume.
void page_audio::pause(bool held) { js_audio_hold(held ? 1 : 0); }

// A grain while the viewer scrubs: played at once, even while held.
void page_audio::play_grain(const int16_t* frames, int count) { js_audio_grain(frames, count); }
