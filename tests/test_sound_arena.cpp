// The sound arena: libxmp's whole state in one block, so that a copy of the
// block's used bytes, written back, brings the music back sample for sample;
// and the allocator's own promises (alignment, zeroing, moves, refusals).
#include <gtest/gtest.h>
#include <xmp.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "pc/internal/sound_arena.h"
#include "support/program_run.h"
#include "xm/xm_writer.h"

namespace {

std::vector<uint8_t> show_module() {
    std::ifstream in(ZAX_DATA_DIR "/ZEDAV.XM", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A song of its own, unlike the show's: one 16-row pattern with a note.
std::vector<uint8_t> small_module() {
    xm::module_data m = xm::minimal_module({16}, {0}, 2);
    m.patterns[0].at(0, 0) = {xm::note_name("C-4"), 1, xm::vol(64), 0, 0};
    return xm::serialise(m);
}

// A held note of an instrument whose vibrato has waveform 3, which libxmp
// plays as random: the player draws a random number every tick.  (libxmp
// turns an XM's E43 into E42, so the pattern's own vibrato cannot be random.)
std::vector<uint8_t> random_vibrato_module() {
    xm::module_data m = xm::minimal_module({32}, {0}, 1);
    m.patterns[0].at(0, 0) = {xm::note_name("C-4"), 1, xm::vol(64), 0, 0};
    xm::instrument& held = m.instruments.at(0);
    held.vibrato_type = 3;
    held.vibrato_depth = 15;
    held.vibrato_rate = 32;
    return xm::serialise(m);
}

xmp_context start_player(std::vector<uint8_t>& module) {
    xmp_context context = xmp_create_context();
    EXPECT_EQ(xmp_load_module_from_memory(context, module.data(), long(module.size())), 0);
    EXPECT_EQ(xmp_start_player(context, 44100, 0), 0);
    return context;
}

void stop_player(xmp_context context) {
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
}

// The samples of the player's next `frames` frames.
std::vector<int16_t> play(xmp_context context, int frames) {
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(xmp_play_frame(context), 0);
        xmp_frame_info info;
        xmp_get_frame_info(context, &info);
        auto* first = static_cast<const int16_t*>(info.buffer);
        samples.insert(samples.end(), first, first + info.buffer_size / 2);
    }
    return samples;
}

std::vector<uint8_t> copy_of(sound_arena_extent used) {
    return {used.start, used.start + used.bytes};
}

void write_back(const std::vector<uint8_t>& copy) {
    std::memcpy(sound_arena_used().start, copy.data(), copy.size());
}

// The used bytes with nothing allocated: the arena's bookkeeping alone.
size_t bookkeeping_bytes() {
    sound_arena_free(sound_arena_malloc(1));
    return sound_arena_used().bytes;
}

// After the copy, the player plays on (the same number of frames again, which
// sound otherwise: the comparison can fail) and jumps, or is freed
// altogether and another module takes its memory, as a cold boot and a new
// load would.  Written back, the copy brings the same samples either way.
TEST(SoundArena, ACopyWrittenBackPlaysTheSameSamplesAgain) {
    const size_t empty = bookkeeping_bytes();
    std::vector<uint8_t> module = show_module();
    ASSERT_GT(module.size(), 1000u);
    std::vector<uint8_t> other = small_module();
    enum class meanwhile { plays_on, freed_and_replaced };
    for (meanwhile what : {meanwhile::plays_on, meanwhile::freed_and_replaced}) {
        SCOPED_TRACE(what == meanwhile::plays_on ? "plays on" : "freed and replaced");
        xmp_context context = start_player(module);
        play(context, 400);  // into the song: envelopes, effects and voices under way
        sound_arena_extent used = sound_arena_used();
        ASSERT_NE(used.start, nullptr);
        std::vector<uint8_t> saved = copy_of(used);
        std::vector<int16_t> first = play(context, 600);

        if (what == meanwhile::plays_on) {
            EXPECT_NE(play(context, 600), first) << "without the copy the music moves on";
            xmp_set_position(context, 3);
            play(context, 100);
        } else {
            stop_player(context);
            EXPECT_EQ(sound_arena_used().bytes, empty) << "all freed: only the bookkeeping is used";
            xmp_context replacement = start_player(other);
            play(replacement, 50);
            (void)replacement;  // its memory is the saved player's now: forgotten, not freed
        }

        write_back(saved);
        EXPECT_EQ(sound_arena_used().start, used.start);
        EXPECT_EQ(sound_arena_used().bytes, used.bytes);
        EXPECT_EQ(play(context, 600), first);
        stop_player(context);  // the restored bookkeeping frees the restored player
        EXPECT_EQ(sound_arena_used().bytes, empty);
    }
}

// The player's random numbers are part of its state: written back, the copy
// brings the same random vibrato; a fresh arena starts them afresh, so the
// module sounds the same on every load.  (With the C library's rand() both
// would differ.)
TEST(SoundArena, RandomWaveformsComeBackWithTheCopy) {
    std::vector<uint8_t> module = random_vibrato_module();
    xmp_context context = start_player(module);
    std::vector<int16_t> from_the_load = play(context, 150);
    std::vector<uint8_t> saved = copy_of(sound_arena_used());
    std::vector<int16_t> first = play(context, 150);
    EXPECT_NE(play(context, 150), first) << "the vibrato moves on";
    write_back(saved);
    EXPECT_EQ(play(context, 150), first);
    stop_player(context);

    context = start_player(module);
    EXPECT_EQ(play(context, 150), from_the_load);
    stop_player(context);
}

// libxmp draws from the arena's generator, never from the C library's.
TEST(SoundArena, LibxmpCallsNoRandOfTheCLibrary) {
    run_result nm = run_command(".", "nm -u " ZAX_XMP_PREFIX "/lib/libxmp.a", "");
    ASSERT_EQ(nm.status, 0) << nm.err;
    EXPECT_NE(nm.out.find(" sound_arena_rand\n"), std::string::npos) << nm.out;
    EXPECT_EQ(nm.out.find(" rand\n"), std::string::npos) << nm.out;
}

TEST(SoundArena, BlocksAreAlignedZeroedMovedAndRefused) {
    auto aligned = [](void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; };
    const size_t empty = bookkeeping_bytes();

    // A block of nothing still has an address of its own.
    void* nothing_a = sound_arena_malloc(0);
    void* nothing_b = sound_arena_malloc(0);
    ASSERT_TRUE(nothing_a && nothing_b);
    EXPECT_NE(nothing_a, nothing_b);

    // calloc zeroes memory that served before; every block is aligned.
    auto* dirty = static_cast<uint8_t*>(sound_arena_malloc(100));
    std::memset(dirty, 0xAB, 100);
    sound_arena_free(dirty);  // the last block: its bytes come back at once
    auto* clean = static_cast<uint8_t*>(sound_arena_calloc(25, 4));
    ASSERT_EQ(clean, dirty);
    EXPECT_TRUE(aligned(clean));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(clean[i], 0) << i;

    // realloc grows the last block in place and moves one inside, keeping
    // the bytes either way.
    std::memset(clean, 7, 100);
    auto* grown = static_cast<uint8_t*>(sound_arena_realloc(clean, 5000));
    EXPECT_EQ(grown, clean);
    auto* after = static_cast<uint8_t*>(sound_arena_malloc(10));
    auto* moved = static_cast<uint8_t*>(sound_arena_realloc(grown, 9000));
    EXPECT_NE(moved, grown);
    EXPECT_TRUE(aligned(moved) && aligned(after));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(moved[i], 7) << i;
    char* text = sound_arena_strdup("tracker");
    EXPECT_STREQ(text, "tracker");

    // Too much is refused with ENOMEM, and nothing is taken.
    size_t used_now = sound_arena_used().bytes;
    errno = 0;
    EXPECT_EQ(sound_arena_malloc(sound_arena_capacity()), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(sound_arena_calloc(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(sound_arena_realloc(after, SIZE_MAX), nullptr);  // and `after` stays
    EXPECT_EQ(sound_arena_used().bytes, used_now);

    // Memory of the C library passes through to it (ASan would see a fault).
    sound_arena_free(std::malloc(32));
    void* outside = sound_arena_realloc(std::malloc(32), 64);
    sound_arena_free(outside);

    for (void* block : {nothing_a, nothing_b, static_cast<void*>(moved),
                        static_cast<void*>(after), static_cast<void*>(text)})
        sound_arena_free(block);
    EXPECT_EQ(sound_arena_used().bytes, empty) << "all freed: the arena starts afresh";
}

}  // namespace

// A block freed twice would count the live blocks down past one still in
// use, and the arena would start afresh under it: the arena stops the
// program, as the C library's free does, and so for a pointer no block
// starts at.  The first free alone is fine and gives the bytes back.
TEST(SoundArenaDeathTest, ABlockFreedTwiceStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const size_t empty = bookkeeping_bytes();
    auto free_twice = [] {
        void* kept = sound_arena_malloc(64);
        void* block = sound_arena_malloc(64);
        sound_arena_free(block);
        sound_arena_free(block);
        sound_arena_free(kept);
    };
    EXPECT_DEATH(free_twice(), "freed twice");
    auto free_inside = [] {
        auto* block = static_cast<uint8_t*>(sound_arena_malloc(64));
        sound_arena_free(block + 32);
    };
    EXPECT_DEATH(free_inside(), "no block starts at");
    void* block = sound_arena_malloc(64);
    sound_arena_free(block);
    EXPECT_EQ(sound_arena_used().bytes, empty);
}
