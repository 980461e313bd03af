// Tests of the XM writer (tools/xm): byte layout, a round trip through libxmp, playback
// positions, and the pitch of a tuned sample as libxmp renders it.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "xm/xm_writer.h"

namespace {

// Owns a libxmp context for one test: the context is created by the member initializer before the
// constructor body loads the module from memory. The destructor frees the context in every case,
// but ends the player and releases the module only when loading succeeded.
struct player {
    xmp_context ctx = xmp_create_context();
    bool loaded = false;
    explicit player(std::vector<uint8_t>& bytes) {
        // loaded is true only when libxmp returns 0; every test asserts it before touching the
        // module or starting playback.
        loaded = xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) == 0;
    }
    ~player() {
        if (loaded) {
            xmp_end_player(ctx);
            xmp_release_module(ctx);
        }
        xmp_free_context(ctx);
    }
    // The returned pointer comes from libxmp's module info and is only meaningful while a module
    // is loaded, so callers check loaded first.
    const xmp_module* mod() {
        xmp_module_info mi;
        xmp_get_module_info(ctx, &mi);
        return mi.mod;
    }
};

// Reads an unsigned little-endian 32-bit value starting at byte at; operator[] is unchecked, so at
// + 3 must lie inside b.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
// Little-endian 16-bit counterpart of le32; at + 1 must lie inside b.
unsigned le16(const std::vector<uint8_t>& b, size_t at) {
    return unsigned(b[at]) | unsigned(b[at + 1]) << 8;
}

// A module exercising the writer: 16-bit forward loop, 8-bit ping-pong loop, an instrument
// without samples, an empty pattern, patterns of 16, 32 and 1 rows.
xm::module_data test_module() {
    xm::module_data m;
    m.name = "round trip";
    m.channels = 6;
    m.speed = 5;
    m.bpm = 140;
    // Four order positions with pattern 1 played twice, so song length and pattern count differ (4
    // against 3).
    m.order = {0, 1, 2, 1};
    m.patterns = {xm::pattern(16, 6), xm::pattern(32, 6), xm::pattern(1, 6)};
    // Cell fields go note, instrument, volume column, effect type, effect parameter, as the round
    // trip test reads them back.
    m.patterns[0].at(0, 0) = {xm::note_name("C-4"), 1, xm::vol(48), 0x0F, 0x06};
    m.patterns[0].at(3, 1) = {xm::note_name("A#5"), 2, 0, 0, 0};
    m.patterns[0].at(8, 5) = {xm::key_off, 0, 0, 0x0C, 0x20};
    m.patterns[0].at(15, 2) = {xm::note_name("G-2"), 1, xm::vol(64), 0x08,
                               0x80};  // all five fields
    // No note and no instrument, only effect 0x01 with parameter 0x10, in the one-row pattern.
    m.patterns[2].at(0, 3) = {0, 0, 0, 0x01, 0x10};

    xm::instrument a;
    a.name = "sixteen";
    xm::sample s16;
    s16.name = "ramp16";
    s16.sixteen_bit = true;
    // Values fall in -32768..32767; for example i = 1 gives 977 - 32768 = -31791.
    for (int i = 0; i < 300; ++i) s16.data.push_back((i * 977) % 65536 - 32768);
    s16.loop = xm::loop_mode::forward;
    // The loop covers frames 100 to 250 of 300. RejectsWhatCannotBeWritten stretches its length
    // past the data end.
    s16.loop_start = 100;
    s16.loop_length = 150;
    s16.volume = 50;
    s16.panning = 70;
    s16.relative_note = -5;
    s16.finetune = 33;
    a.samples.push_back(s16);
    a.volume_envelope.on = true;
    // Points are (x, y) pairs; sustain 2 selects the point {20, 32}.
    a.volume_envelope.points = {{0, 0}, {4, 64}, {20, 32}, {300, 10}};
    a.volume_envelope.sustain = 2;
    a.panning_envelope.on = true;
    a.panning_envelope.points = {{0, 32}, {10, 0}, {20, 64}};
    // The panning envelope loops from point 0 to point 2, its last point.
    a.panning_envelope.loop_start = 0;
    a.panning_envelope.loop_end = 2;
    a.fadeout = 1234;
    a.vibrato_depth = 5;
    a.vibrato_rate = 7;

    xm::instrument b;
    b.name = "eight";
    xm::sample s8;
    s8.name = "ramp8";
    s8.sixteen_bit = false;
    // The expression yields -128..127, the 8-bit range. RejectsWhatCannotBeWritten puts 200 into
    // this data to go outside it.
    for (int i = 0; i < 201; ++i) s8.data.push_back((i * 37) % 256 - 128);
    s8.loop = xm::loop_mode::pingpong;
    s8.loop_start = 10;
    // 10 + 191 = 201, so the ping-pong loop ends exactly at the last frame.
    s8.loop_length = 191;
    b.samples.push_back(s8);

    // Has no samples, so libxmp reports nsm 0 for it and 2 samples in all.
    xm::instrument c;
    c.name = "no samples";
    m.instruments = {a, b, c};
    return m;
}

TEST(XmWriter, HeaderLayout) {
    std::vector<uint8_t> b = xm::serialise(test_module());
    // 60 + 276: the header size field is counted from offset 60, so the first pattern header
    // starts at byte 336.
    ASSERT_GE(b.size(), 336u);
    EXPECT_EQ(0, std::memcmp(b.data(), "Extended Module: ", 17));
    // 0x1A follows the 17-byte ID text and the 20-byte module name, and the 20-byte tracker name
    // follows it at offset 38.
    EXPECT_EQ(0x1A, b[37]);
    std::string tracker(reinterpret_cast<const char*>(&b[38]), 20);
    EXPECT_EQ(0u, tracker.find("Zaxamator"));
    EXPECT_EQ(std::string::npos, tracker.find("FastTracker"));
    EXPECT_EQ(0x0104u, le16(b, 58));
    EXPECT_EQ(276u, le32(b, 60));
    EXPECT_EQ(4u, le16(b, 64));  // song length
    EXPECT_EQ(6u, le16(b, 68));  // channels
    EXPECT_EQ(3u, le16(b, 70));  // patterns
    EXPECT_EQ(3u, le16(b, 72));  // instruments
    EXPECT_EQ(1u, le16(b, 74));  // linear frequency table
    EXPECT_EQ(5u, le16(b, 76));
    EXPECT_EQ(140u, le16(b, 78));
    // Pattern 1 is empty: stored with a packed size of 0 and no data.
    size_t at = 60 + 276;
    // A pattern header is 9 bytes: a 4-byte header length, a packing byte, 2 bytes of row count at
    // +5 and 2 bytes of packed size at +7. The packed data of pattern 0 follows that header.
    const size_t p0_size = le16(b, at + 7);
    at += 9 + p0_size;
    // The second header is pattern 1 (32 rows, empty): header length 9, rows 32, packed size 0.
    EXPECT_EQ(9u, le32(b, at));
    EXPECT_EQ(32u, le16(b, at + 5));
    EXPECT_EQ(0u, le16(b, at + 7));
}

TEST(XmWriter, RejectsWhatCannotBeWritten) {
    xm::module_data m = test_module();
    // Only patterns 0 to 2 exist, so order entry 7 must be refused.
    m.order.push_back(7);
    EXPECT_THROW(xm::serialise(m), std::invalid_argument);
    m = test_module();
    m.instruments[1].samples[0].data[0] = 200;  // not an 8-bit value
    EXPECT_THROW(xm::serialise(m), std::invalid_argument);
    m = test_module();
    // 100 + 1000 ends far past the 300 frames of data.
    m.instruments[0].samples[0].loop_length = 1000;
    EXPECT_THROW(xm::serialise(m), std::invalid_argument);
    m = test_module();
    // 257 rows is past the 256-row limit.
    m.patterns[0].rows = 257;
    EXPECT_THROW(xm::serialise(m), std::invalid_argument);
}

TEST(XmWriter, RoundTripThroughLibxmp) {
    const xm::module_data src = test_module();
    std::vector<uint8_t> bytes = xm::serialise(src);
    player p(bytes);
    ASSERT_TRUE(p.loaded);
    const xmp_module* mod = p.mod();
    EXPECT_STREQ("round trip", mod->name);
    EXPECT_EQ(4, mod->len);
    EXPECT_EQ(6, mod->chn);
    EXPECT_EQ(3, mod->ins);
    EXPECT_EQ(2, mod->smp);
    EXPECT_EQ(5, mod->spd);
    EXPECT_EQ(140, mod->bpm);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(src.order[size_t(i)], mod->xxo[i]);
    EXPECT_EQ(16, mod->xxp[0]->rows);
    EXPECT_EQ(32, mod->xxp[1]->rows);
    EXPECT_EQ(1, mod->xxp[2]->rows);

    auto event = [&](int pat, int row, int ch) -> const xmp_event& {
        // A pattern holds one track index per channel, and the track holds the events by row.
        return mod->xxt[mod->xxp[pat]->index[ch]]->event[row];
    };
    // libxmp numbers notes 12 higher than XM (its C-0 is XM's C-1 octave shift).
    EXPECT_EQ(xm::note_name("C-4") + 12, event(0, 0, 0).note);
    EXPECT_EQ(1, event(0, 0, 0).ins);
    EXPECT_EQ(49, event(0, 0, 0).vol);  // volume column 48, stored +1
    EXPECT_EQ(0x0F, event(0, 0, 0).fxt);
    EXPECT_EQ(0x06, event(0, 0, 0).fxp);
    EXPECT_EQ(xm::note_name("A#5") + 12, event(0, 3, 1).note);
    EXPECT_EQ(2, event(0, 3, 1).ins);
    EXPECT_EQ(XMP_KEY_OFF, event(0, 8, 5).note);
    EXPECT_EQ(0x0C, event(0, 8, 5).fxt);
    EXPECT_EQ(xm::note_name("G-2") + 12, event(0, 15, 2).note);
    // Volume column 64 comes back as 65, the same +1 as above.
    EXPECT_EQ(65, event(0, 15, 2).vol);
    EXPECT_EQ(0x08, event(0, 15, 2).fxt);
    EXPECT_EQ(0x80, event(0, 15, 2).fxp);
    EXPECT_EQ(0, event(0, 1, 0).note);
    // Event fields are unsigned, so a zero sum proves that note, instrument and effect are all
    // zero in every cell of the empty pattern.
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(0, event(1, r, c).note + event(1, r, c).ins + event(1, r, c).fxt);
    EXPECT_EQ(0x01, event(2, 0, 3).fxt);
    EXPECT_EQ(0x10, event(2, 0, 3).fxp);

    // Instruments, envelopes, samples.
    EXPECT_STREQ("sixteen", mod->xxi[0].name);
    EXPECT_STREQ("no samples", mod->xxi[2].name);
    EXPECT_EQ(1, mod->xxi[0].nsm);
    EXPECT_EQ(1, mod->xxi[1].nsm);
    EXPECT_EQ(0, mod->xxi[2].nsm);
    const xmp_instrument& a = mod->xxi[0];
    EXPECT_EQ(4, a.aei.npt);
    EXPECT_EQ(2, a.aei.sus);
    EXPECT_TRUE(a.aei.flg & XMP_ENVELOPE_ON);
    EXPECT_TRUE(a.aei.flg & XMP_ENVELOPE_SUS);
    // Envelope data interleaves x and y, so point 3 sits at data[6] and data[7].
    EXPECT_EQ(300, a.aei.data[6]);
    EXPECT_EQ(10, a.aei.data[7]);
    EXPECT_EQ(3, a.pei.npt);
    EXPECT_TRUE(a.pei.flg & XMP_ENVELOPE_LOOP);
    EXPECT_EQ(2, a.pei.lpe);
    // libxmp reports the fadeout doubled: 1234 becomes 2468.
    EXPECT_EQ(1234 * 2, a.rls);
    EXPECT_EQ(-5, a.sub[0].xpo);
    EXPECT_EQ(33, a.sub[0].fin);
    EXPECT_EQ(50, a.sub[0].vol);
    EXPECT_EQ(70, a.sub[0].pan);

    const xmp_sample& s16 = mod->xxs[a.sub[0].sid];
    EXPECT_TRUE(s16.flg & XMP_SAMPLE_16BIT);
    EXPECT_TRUE(s16.flg & XMP_SAMPLE_LOOP);
    EXPECT_FALSE(s16.flg & XMP_SAMPLE_LOOP_BIDIR);
    EXPECT_EQ(300, s16.len);
    EXPECT_EQ(100, s16.lps);
    // The loop end is loop_start + loop_length = 100 + 150.
    EXPECT_EQ(250, s16.lpe);
    const int16_t* d16 = reinterpret_cast<const int16_t*>(s16.data);
    // Up to the loop end: what follows a loop is never played, and libxmp reuses that space
    // for its interpolation guard frames.
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(src.instruments[0].samples[0].data[size_t(i)], d16[i]) << i;

    const xmp_sample& s8 = mod->xxs[mod->xxi[1].sub[0].sid];
    EXPECT_FALSE(s8.flg & XMP_SAMPLE_16BIT);
    EXPECT_TRUE(s8.flg & XMP_SAMPLE_LOOP_BIDIR);
    EXPECT_EQ(201, s8.len);
    EXPECT_EQ(10, s8.lps);
    // The loop runs to the data end, so all 201 frames can be compared below.
    EXPECT_EQ(201, s8.lpe);
    const int8_t* d8 = reinterpret_cast<const int8_t*>(s8.data);
    for (int i = 0; i < 201; ++i)
        ASSERT_EQ(src.instruments[1].samples[0].data[size_t(i)], d8[i]) << i;
}

TEST(XmWriter, PlaybackReportsPositionPatternAndRow) {
    // Three patterns of 8, 4 and 12 rows played in order 0, 2, 1, 2: 8 + 12 + 4 + 12 = 36 rows.
    xm::module_data m = xm::minimal_module({8, 4, 12}, {0, 2, 1, 2});
    m.patterns[0].at(0, 0) = {xm::note_name("C-4"), 1, 0, 0, 0};
    std::vector<uint8_t> bytes = xm::serialise(m);
    player p(bytes);
    ASSERT_TRUE(p.loaded);
    ASSERT_EQ(0, xmp_start_player(p.ctx, 44100, 0));
    struct Step {
        int pos, pattern, row;
    };
    std::vector<Step> seen;
    xmp_frame_info fi;
    int frames = 0, total_time = 0;
    // The 10000-frame cap bounds the loop if playback never ends or never wraps.
    while (xmp_play_frame(p.ctx) == 0 && frames < 10000) {
        xmp_get_frame_info(p.ctx, &fi);
        // A positive loop count means the song has wrapped to its start; stopping here keeps
        // restarted rows out of seen and frames.
        if (fi.loop_count > 0) break;
        total_time = fi.total_time;
        // Each row lasts several frames (ticks), so a step is recorded only when the position or
        // row changes.
        if (seen.empty() || seen.back().pos != fi.pos || seen.back().row != fi.row)
            seen.push_back({fi.pos, fi.pattern, fi.row});
        ++frames;
    }
    std::vector<Step> want;
    const int orders[4] = {0, 2, 1, 2};
    const int rows[3] = {8, 4, 12};
    for (int pos = 0; pos < 4; ++pos)
        for (int r = 0; r < rows[orders[pos]]; ++r) want.push_back({pos, orders[pos], r});
    ASSERT_EQ(want.size(), seen.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].pos, seen[i].pos) << i;
        EXPECT_EQ(want[i].pattern, seen[i].pattern) << i;
        EXPECT_EQ(want[i].row, seen[i].row) << i;
    }
    // 36 rows of 6 ticks at 125 BPM (20 ms a tick): 4.32 s.
    EXPECT_EQ(36 * 6, frames);
    // Allows 25 ms of slack around the 4320 ms computed above.
    EXPECT_NEAR(4320, total_time, 25);
}

// Frequency of the left channel by counting upward zero crossings, interpolated.
double measure_frequency(const std::vector<int16_t>& left, int rate) {
    // The first upward crossing only starts the span; count then counts whole cycles between first
    // and last.
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = 1; i < left.size(); ++i) {
        if (left[i - 1] < 0 && left[i] >= 0) {
            // Linear interpolation of the crossing point: with left[i-1] = -100 and left[i] = 300,
            // x = (i - 1) + 100/400 = i - 0.75.
            double x = double(i - 1) + double(-left[i - 1]) / double(left[i] - left[i - 1]);
            if (first < 0)
                first = x;
            else
                ++count;
            last = x;
        }
    }
    // Cycles times rate over the span in frames; fewer than two crossings give 0, which fails any
    // pitch check.
    return count > 0 ? count * double(rate) / (last - first) : 0.0;
}

double render_pitch(const std::string& note_text, double rate_hz, int frames_per_cycle) {
    xm::module_data m = xm::minimal_module({64}, {0}, 2);
    xm::sample& s = m.instruments[0].samples[0];
    s.data.clear();
    // One sine cycle of frames_per_cycle frames with amplitude 20000, inside the 16-bit range.
    for (int i = 0; i < frames_per_cycle; ++i)
        s.data.push_back(int32_t(
            std::lround(20000.0 * std::sin(2.0 * 3.14159265358979323846 * i / frames_per_cycle))));
    s.loop_length = uint32_t(frames_per_cycle);
    // The waveform's own frequency is rate_hz / frames_per_cycle, for example 22050 / 100 = 220.5
    // Hz.
    xm::tune(s, rate_hz, rate_hz / frames_per_cycle);
    m.patterns[0].at(0, 0) = {xm::note_name(note_text), 1, xm::vol(64), 0, 0};
    std::vector<uint8_t> bytes = xm::serialise(m);
    player p(bytes);
    EXPECT_TRUE(p.loaded);
    const int rate = 48000;
    EXPECT_EQ(0, xmp_start_player(p.ctx, rate, 0));
    xmp_set_player(p.ctx, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
    std::vector<int16_t> left;
    xmp_frame_info fi;
    for (int f = 0; f < 300; ++f) {  // about 6 s
        xmp_play_frame(p.ctx);
        xmp_get_frame_info(p.ctx, &fi);
        // With flags 0 the buffer holds interleaved 16-bit stereo, 4 bytes a frame, so the left
        // channel is every even element.
        const int16_t* b = static_cast<const int16_t*>(fi.buffer);
        // The first 10 frames are left out of the measurement.
        if (f >= 10)
            for (int i = 0; i < fi.buffer_size / 4; ++i) left.push_back(b[2 * i]);
    }
    return measure_frequency(left, rate);
}

// For example f = 2 * ref gives 1200 cents, one octave.
double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

TEST(XmWriter, TunedSamplePlaysC4AtMiddleC) {
    const double c4 = xm::c4_hz;
    EXPECT_NEAR(0.0, cents(render_pitch("C-4", 22050.0, 100), c4), 2.0);
    EXPECT_NEAR(0.0, cents(render_pitch("C-4", 8363.0, 37), c4), 2.0);
    EXPECT_NEAR(0.0, cents(render_pitch("A-4", 44100.0, 64), 440.0), 2.0);
}

TEST(XmWriter, TuneOfDrumRateIsExact) {
    xm::sample s;
    // Four times 8363 Hz is exactly two octaves above the rate that gives relative note 0, so 24
    // semitones and no finetune.
    xm::tune(s, 8363.0 * 4, xm::c4_hz);
    EXPECT_EQ(24, s.relative_note);
    EXPECT_EQ(0, s.finetune);
    xm::tune(s, 8363.0, xm::c4_hz);
    EXPECT_EQ(0, s.relative_note);
    EXPECT_EQ(0, s.finetune);
}

TEST(XmWriter, NoteNames) {
    // These cases agree with octave * 12 + semitone + 1: C-4 = 4*12 + 0 + 1 = 49, A4 = 58 and
    // note(7, 11) = 96.
    EXPECT_EQ(49, xm::note_name("C-4"));
    EXPECT_EQ(49, xm::note_name("C4"));
    EXPECT_EQ(58, xm::note_name("A4"));
    EXPECT_EQ(59, xm::note_name("A#4"));
    EXPECT_EQ(59, xm::note_name("Bb4"));
    EXPECT_EQ(xm::key_off, xm::note_name("==="));
    EXPECT_EQ(1, xm::note(0, 0));
    EXPECT_EQ(96, xm::note(7, 11));
}

}  // namespace
