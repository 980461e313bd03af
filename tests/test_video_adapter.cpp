// The stand-in video adapter, its BIOS and the DOS extender's services,
// driven the way a DOS program drives them: interrupts with registers, DPMI
// real-mode calls with buffers in conventional memory, I/O ports.
//
// One file (over 400 lines): every test runs on the VideoAdapter fixture's
// powered-on machine and its register helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/host/clock.h"
#include "pc/host/video.h"
#include "pc/internal/devices.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "support/test_machine.h"

namespace {

struct recorder : picture_output {
    std::vector<int> modes;
    std::vector<std::vector<uint32_t>> frames;
    void mode_set(int mode) override { modes.push_back(mode); }
    void frame(const presented_frame& frame) override {
        frames.emplace_back(frame.screen(), frame.screen() + 64000);
    }
};

class VideoAdapter : public ::testing::Test {
  protected:
    void SetUp() override {
        start_test_machine();
        dos_memory_reset();
    }
    void TearDown() override {
        video_set_output(nullptr);
        stop_test_machine();
    }

    static uint32_t int10(uint32_t eax, uint32_t ebx = 0, uint32_t edx = 0) {
        registers r;
        r.eax = eax;
        r.ebx = ebx;
        r.edx = edx;
        int386(0x10, r);
        return r.eax & 0xFFFF;
    }

    // A 256-byte (or larger) DOS block: its segment.
    static uint16_t dos_alloc(uint32_t paragraphs, uint16_t* selector = nullptr) {
        registers r;
        r.eax = 0x0100;
        r.ebx = paragraphs;
        int386(0x31, r);
        EXPECT_FALSE(r.carry);
        if (selector) *selector = uint16_t(r.edx);
        return uint16_t(r.eax);
    }

    // INT 10h in real mode through DPMI 0300h, with ES:DI = segment:di.
    static real_mode_call real_mode_int10(uint32_t eax, uint32_t ecx, uint16_t segment,
                                          uint16_t di = 0) {
        real_mode_call call{};
        call.eax = eax;
        call.ecx = ecx;
        call.es = call.ds = segment;
        call.edi = di;
        registers r;
        r.eax = 0x0300;
        r.ebx = 0x10;
        r.call = &call;
        int386(0x31, r);
        EXPECT_FALSE(r.carry);
        EXPECT_EQ(r.eax & 0xFF, 0u);
        return call;
    }

    static uint32_t word(const uint8_t* p, int offset) { return p[offset] | p[offset + 1] << 8; }
    static uint8_t* far(const uint8_t* p, int offset) {
        return real_mode_address(uint16_t(word(p, offset + 2)), word(p, offset));
    }

    // Writes through the window, as the program does: bank by bank.
    static void fill_video_memory(uint8_t value, uint32_t bytes) {
        for (uint32_t bank = 0; bank * 65536 < bytes; ++bank) {
            ASSERT_EQ(int10(0x4F05, 0, bank), 0x004Fu);
            std::memset(video_window(), value, std::min<uint32_t>(65536, bytes - bank * 65536));
        }
        int10(0x4F05, 0, 0);
    }
};

TEST_F(VideoAdapter, DacTakesSixBitValuesAndAdvancesItsIndex) {
    port_out8(0x3C8, 254);
    const uint8_t values[9] = {1, 2, 3, 0x3F, 0x40, 0xFF, 7, 8, 9};
    for (uint8_t v : values) port_out8(0x3C9, v);
    EXPECT_EQ(port_in8(0x3C8), 1);  // 254, 255, then round to 0 and on to 1
    EXPECT_EQ(video_dac(254, 0), 1);
    EXPECT_EQ(video_dac(254, 2), 3);
    EXPECT_EQ(video_dac(255, 0), 0x3F);
    EXPECT_EQ(video_dac(255, 1), 0x00);  // 40h loses its top bits
    EXPECT_EQ(video_dac(255, 2), 0x3F);
    EXPECT_EQ(video_dac(0, 0), 7);
    EXPECT_EQ(video_dac(0, 2), 9);

    port_out8(0x3C7, 255);
    EXPECT_EQ(port_in8(0x3C7), 3);  // read mode
    const uint8_t expected[6] = {0x3F, 0x00, 0x3F, 7, 8, 9};
    for (uint8_t e : expected) EXPECT_EQ(port_in8(0x3C9), e);
    port_out8(0x3C8, 0);
    EXPECT_EQ(port_in8(0x3C7), 0);  // write mode
}

TEST_F(VideoAdapter, ControllerInformationAsAVbe2Bios) {
    uint16_t segment = dos_alloc(32);
    uint8_t* block = real_mode_address(segment, 0);
    std::memset(block, 0xEE, 512);
    real_mode_call call = real_mode_int10(0x4F00, 0, segment);
    EXPECT_EQ(call.eax, 0x004Fu);
    EXPECT_EQ(std::memcmp(block, "VESA", 4), 0);
    EXPECT_EQ(word(block, 4), 0x0200u);
    EXPECT_STRNE(reinterpret_cast<const char*>(far(block, 6)), "");
    const uint8_t* modes = far(block, 14);
    EXPECT_EQ(word(modes, 0), 0x10Eu);
    EXPECT_EQ(word(modes, 2), 0x10Fu);
    EXPECT_EQ(word(modes, 4), 0xFFFFu);
    EXPECT_EQ(word(block, 18) * 65536u, video_memory_size());
    EXPECT_EQ(block[255], 0);     // the 256 bytes of a VBE 1.x block are the BIOS's
    EXPECT_EQ(block[256], 0xEE);  // and nothing beyond them

    std::memcpy(block, "VBE2", 4);  // a caller with room for the VBE 2.0 fields
    real_mode_int10(0x4F00, 0, segment);
    EXPECT_STREQ(reinterpret_cast<const char*>(far(block, 22)), "Zaxamator");
    EXPECT_EQ(block[511], 0);
}

// The bytes at segment:offset on, the offset wrapping within the segment
// as a real-mode program's string instructions see it.
std::vector<uint8_t> bytes_at(uint16_t segment, uint16_t offset, size_t count) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(*real_mode_address(segment, uint16_t(offset + i)));
    return bytes;
}

// A block written near the end of the first megabyte, of conventional memory
// or of the video window lands where the BIOS's string writes put it: DI
// wraps within ES's 64 KB, the megabyte at its end, and A0000h on is the
// window.  It reads back whole that way, and nothing past the window (nor
// past the machine's memory) is written.
TEST_F(VideoAdapter, InformationBlocksNearTheEndOfMemoryStayInside) {
    ASSERT_EQ(int10(0x4F02, 0x10F), 0x004Fu);
    fill_video_memory(0xEE, 2 * 65536);
    // The blocks as written at an ordinary place.
    const uint16_t plain = dos_alloc(32);
    std::memcpy(real_mode_address(plain, 0), "VBE2", 4);
    real_mode_int10(0x4F00, 0, plain);
    const std::vector<uint8_t> controller = bytes_at(plain, 0, 512);
    real_mode_int10(0x4F01, 0x10F, plain);
    const std::vector<uint8_t> mode = bytes_at(plain, 0, 256);

    struct place {
        uint16_t segment, di;
        const char* where;
    };
    for (const place& at : {place{0xF000, 0xFF80, "the end of the first megabyte"},
                            place{0x9FF0, 0x0000, "across the 640 KB line into the window"},
                            place{0xA000, 0xFF80, "the end of the video window"}}) {
        SCOPED_TRACE(at.where);
        for (size_t i = 0; i < 4; ++i)
            *real_mode_address(at.segment, uint16_t(at.di + i)) = uint8_t("VBE2"[i]);
        EXPECT_EQ(real_mode_int10(0x4F00, 0, at.segment, at.di).eax, 0x004Fu);
        EXPECT_EQ(bytes_at(at.segment, at.di, 512), controller);
        EXPECT_EQ(real_mode_int10(0x4F01, 0x10F, at.segment, at.di).eax, 0x004Fu);
        EXPECT_EQ(bytes_at(at.segment, at.di, 256), mode);
    }
    const uint8_t* past_window = video_memory() + 65536;
    EXPECT_EQ(std::count(past_window, past_window + 65536, 0xEE), 65536);
}

TEST_F(VideoAdapter, ModeInformation) {
    struct row {
        int mode;
        bool card_24bit;
        int granularity;
        int bits, bytes_per_line, red_position, reserved_size;
    };
    const row rows[] = {
        {0x10F, false, 64, 32, 1280, 16, 8},
        {0x10F, true, 4, 24, 960, 16, 0},
        {0x10E, false, 64, 16, 640, 11, 0},
    };
    uint16_t segment = dos_alloc(16);
    const uint8_t* info = real_mode_address(segment, 0);
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        video_configure({true, r.granularity, r.card_24bit});
        EXPECT_EQ(real_mode_int10(0x4F01, uint32_t(r.mode), segment).eax, 0x004Fu);
        EXPECT_EQ(word(info, 0) & 0x19, 0x19u);  // supported, colour, graphics
        EXPECT_EQ(word(info, 0) & 0x80, 0u);     // no linear frame buffer
        EXPECT_EQ(info[2] & 0x07, 0x07);         // window A: present, readable, writable
        EXPECT_EQ(info[3], 0);                   // window B: absent
        EXPECT_EQ(word(info, 4), uint32_t(r.granularity));
        EXPECT_EQ(word(info, 6), 64u);
        EXPECT_EQ(word(info, 8), 0xA000u);
        EXPECT_EQ(word(info, 0x10), uint32_t(r.bytes_per_line));
        EXPECT_EQ(word(info, 0x12), 320u);
        EXPECT_EQ(word(info, 0x14), 200u);
        EXPECT_EQ(info[0x19], r.bits);
        EXPECT_EQ(info[0x1B], 6);  // direct colour
        EXPECT_EQ(info[0x20], r.red_position);
        EXPECT_EQ(info[0x25], r.reserved_size);
    }
    EXPECT_EQ(real_mode_int10(0x4F01, 0x101, segment).eax, 0x014Fu);
}

TEST_F(VideoAdapter, CardWithoutVbeLeavesAxAsItWas) {
    video_configure({false, 64, false});
    uint16_t segment = dos_alloc(16);
    EXPECT_EQ(real_mode_int10(0x4F00, 0, segment).eax, 0x4F00u);
    EXPECT_EQ(real_mode_int10(0x4F01, 0x10F, segment).eax, 0x4F01u);
    EXPECT_EQ(int10(0x4F02, 0x10F), 0x4F02u);
    EXPECT_EQ(video_mode(), 0x03);
    EXPECT_EQ(int10(0x0013), 0x0013u);  // plain VGA still works
    EXPECT_EQ(video_mode(), 0x13);
}

TEST_F(VideoAdapter, ModeSetsClearMemoryAndTellTheOutputs) {
    recorder out;
    video_set_output(&out);
    ASSERT_EQ(int10(0x4F02, 0x10F), 0x004Fu);
    fill_video_memory(0x5A, 256000);
    ASSERT_EQ(int10(0x4F05, 0, 2), 0x004Fu);
    EXPECT_EQ(int10(0x4F02, 0x810E), 0x004Fu);  // bit 15: keep the memory
    EXPECT_EQ(video_memory()[255999], 0x5A);
    EXPECT_EQ(video_window(), video_memory());  // windows back at 0
    EXPECT_EQ(int10(0x4F03), 0x004Fu);
    EXPECT_EQ(int10(0x4F02, 0x10F), 0x004Fu);
    EXPECT_EQ(video_memory()[255999], 0);
    EXPECT_EQ(int10(0x4F02, 0x410F), 0x014Fu);  // no linear frame buffer on this card
    EXPECT_EQ(int10(0x4F02, 0x105), 0x014Fu);
    EXPECT_EQ(int10(0x0013), 0x0013u);
    EXPECT_EQ(int10(0x0003), 0x0003u);
    EXPECT_EQ((std::vector<int>{0x10F, 0x10E, 0x10F, 0x13, 0x03}), out.modes);
}

TEST_F(VideoAdapter, WindowPositionsInGranularityUnits) {
    for (int granularity : {64, 4}) {
        SCOPED_TRACE(granularity);
        video_configure({true, granularity, false});
        ASSERT_EQ(int10(0x4F02, 0x10F), 0x004Fu);
        uint32_t position = 3 * 64 / uint32_t(granularity);
        EXPECT_EQ(int10(0x4F05, 0x0000, position), 0x004Fu);
        EXPECT_EQ(video_window(), video_memory() + 3 * 65536);
        EXPECT_EQ(video_window_position(), int(position));
        registers r;
        r.eax = 0x4F05;
        r.ebx = 0x0100;  // get window A
        int386(0x10, r);
        EXPECT_EQ(r.edx & 0xFFFF, position);
        // Past the end of video memory: refused, the window stays.
        EXPECT_EQ(int10(0x4F05, 0, video_memory_size() / 1024 / uint32_t(granularity)), 0x014Fu);
        EXPECT_EQ(video_window_position(), int(position));
    }
    int10(0x0013);
    EXPECT_EQ(int10(0x4F05, 0, 1), 0x034Fu);  // no banks in mode 13h
    EXPECT_EQ(video_window(), video_memory());
}

// The mode information says window B is absent, so window control refuses
// it, to set and to read, and window A stays where it was.
TEST_F(VideoAdapter, WindowBIsRefused) {
    ASSERT_EQ(int10(0x4F02, 0x10F), 0x004Fu);
    ASSERT_EQ(int10(0x4F05, 0x0000, 2), 0x004Fu);
    for (uint32_t bx : {0x0001u, 0x0101u, 0x0002u}) {  // set B, get B, a window C
        SCOPED_TRACE(bx);
        registers r;
        r.eax = 0x4F05;
        r.ebx = bx;
        r.edx = 5;
        int386(0x10, r);
        EXPECT_EQ(r.eax & 0xFFFF, 0x014Fu);
        EXPECT_EQ(r.edx, 5u);  // nothing read back
        EXPECT_EQ(video_window_position(), 2);
        EXPECT_EQ(video_window(), video_memory() + 2 * 65536);
    }
}

TEST_F(VideoAdapter, ZeroGranularityNeverMovesTheWindow) {
    video_configure({true, 0, false});
    ASSERT_EQ(int10(0x4F02, 0x10F), 0x004Fu);
    int10(0x4F05, 0, 3);
    EXPECT_EQ(video_window(), video_memory());
}

TEST_F(VideoAdapter, DosMemoryBlocksWithSelectors) {
    uint16_t selector_a = 0, selector_b = 0;
    uint16_t a = dos_alloc(16, &selector_a);
    uint16_t b = dos_alloc(16, &selector_b);
    EXPECT_NE(selector_a, 0);
    EXPECT_NE(selector_a, selector_b);
    EXPECT_GE(b, a + 16);                         // no overlap
    EXPECT_LT(uint32_t(b) * 16 + 256, 0xA0000u);  // below the video memory
    EXPECT_EQ(selector_base(selector_a), real_mode_address(a, 0));
    EXPECT_EQ(selector_base(selector_b), real_mode_address(b, 0));

    registers r;
    r.eax = 0x0101;
    r.edx = selector_a;
    int386(0x31, r);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(selector_base(selector_a), nullptr);
    r.eax = 0x0101;
    r.edx = selector_a;
    int386(0x31, r);  // freed twice
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.eax & 0xFFFF, 0x0009u);
    EXPECT_EQ(dos_alloc(16), a);  // the freed block is found again

    r = registers{};
    r.eax = 0x0100;
    r.ebx = 0xFFFF;  // more than there is
    int386(0x31, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.eax & 0xFFFF, 0x0008u);
    uint32_t largest = r.ebx & 0xFFFF;
    EXPECT_GT(largest, 0u);
    dos_alloc(largest);  // exactly what is left
    r = registers{};
    r.eax = 0x0100;
    r.ebx = 1;
    int386(0x31, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ebx & 0xFFFF, 0u);
}

TEST_F(VideoAdapter, OtherServicesSetCarry) {
    registers r;
    r.eax = 0x0300;
    r.ebx = 0x21;  // no real-mode DOS behind this extender
    real_mode_call call{};
    r.call = &call;
    int386(0x31, r);
    EXPECT_TRUE(r.carry);
    EXPECT_NE(r.eax & 0xFF, 0u);
    r = registers{};
    r.eax = 0x0501;
    int386(0x31, r);
    EXPECT_TRUE(r.carry);
    r = registers{};
    int386(0x21, r);
    EXPECT_TRUE(r.carry);
}

TEST_F(VideoAdapter, VideoWindowSeenAtA0000) {
    int10(0x4F02, 0x10F);
    int10(0x4F05, 0, 2);
    EXPECT_EQ(real_mode_address(0xA000, 16), video_memory() + 2 * 65536 + 16);
}

// ---- scan-out: video memory as the screen shows it ----

TEST_F(VideoAdapter, ScanOutMode13hThroughTheDac) {
    recorder out;
    video_set_output(&out);
    int10(0x0013);
    port_out8(0x3C8, 7);
    for (uint8_t v : {63, 0, 31, 1, 2, 3}) port_out8(0x3C9, v);
    uint8_t* screen = video_window();
    screen[0] = 7;
    screen[63999] = 8;
    screen[64000] = 7;  // beyond the screen
    video_frame_complete();
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0][0], 0xFF007Du);      // 63 -> 255, 31 -> 125
    EXPECT_EQ(out.frames[0][63999], 0x04080Cu);  // 1, 2, 3 -> 4, 8, 12
    EXPECT_EQ(out.frames[0][1], 0u);             // entry 0 of the BIOS palette: black
    EXPECT_EQ(0, std::memcmp(video_screen(), out.frames[0].data(), 256000));
}

TEST_F(VideoAdapter, ScanOutDirectColourModes) {
    struct row {
        int mode;
        bool card_24bit;
        std::vector<uint8_t> pixel;  // bytes of the last pixel in video memory
        uint32_t seen;
    };
    const row rows[] = {
        {0x10E, false, {0xFF, 0xFF}, 0xFFFFFF},
        {0x10E, false, {0x20, 0x08}, 0x080400},  // 0820h: red 1, green 1
        {0x10E, false, {0x00, 0xF8}, 0xFF0000},
        {0x10E, false, {0x1F, 0x00}, 0x0000FF},
        {0x10F, false, {0x11, 0x22, 0x33, 0xFF}, 0x332211},  // the top byte is no colour
        {0x10F, true, {0x11, 0x22, 0x33}, 0x332211},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        video_configure({true, 64, r.card_24bit});
        int10(0x4F02, uint32_t(r.mode));
        uint32_t size = uint32_t(64000 * r.pixel.size());
        int10(0x4F05, 0, (size - 1) / 65536);
        std::memcpy(video_window() + (size - r.pixel.size()) % 65536, r.pixel.data(),
                    r.pixel.size());
        std::vector<uint32_t> pixels(64000, 0xDEADBEEF);
        video_scan_out(pixels.data());
        EXPECT_EQ(pixels[63999], r.seen);
        EXPECT_EQ(pixels[63998], 0u);
        EXPECT_EQ(pixels[0], 0u);
    }
}

// The screen is scanned out when an output first asks for it, once for all
// of them, from video memory and the DAC as the frame completed: a frame no
// output looks at is never scanned out (a DAC change after it shows when the
// screen is asked for later).  Each output is handed the program's frame
// and tick as it presented.
TEST_F(VideoAdapter, TheScreenIsScannedOutForTheFirstOutputThatAsks) {
    struct looking : picture_output {
        bool look = true;
        std::vector<const uint32_t*> seen;
        std::vector<presented_frame> handed;
        void frame(const presented_frame& frame) override {
            handed.push_back(frame);
            if (look) seen.push_back(frame.screen());
        }
    };
    looking first, second;
    video_add_output(&first);
    video_add_output(&second);
    int10(0x0013);
    port_out8(0x3C8, 9);
    for (uint8_t v : {63, 63, 63}) port_out8(0x3C9, v);
    video_window()[5] = 9;
    const uint32_t drawn[1] = {0xC0FFEE};
    video_frame_complete(drawn, 77);
    ASSERT_EQ(second.seen.size(), 1u);
    EXPECT_EQ(first.seen[0], second.seen[0]);
    EXPECT_EQ(second.seen[0][5], 0xFFFFFFu);
    for (const looking* output : {&first, &second}) {
        ASSERT_EQ(output->handed.size(), 1u);
        EXPECT_EQ(output->handed[0].drawn, drawn);
        EXPECT_EQ(output->handed[0].show_tick, 77);
        EXPECT_EQ(output->handed[0].platform_tick, platform_ticks());
    }
    port_out8(0x3C8, 9);
    for (uint8_t v : {0, 0, 63}) port_out8(0x3C9, v);
    EXPECT_EQ(video_screen()[5], 0xFFFFFFu);  // scanned out as the frame completed

    first.look = second.look = false;
    video_frame_complete();
    EXPECT_EQ(second.handed.back().drawn, nullptr);
    port_out8(0x3C8, 9);
    for (uint8_t v : {63, 0, 0}) port_out8(0x3C9, v);
    EXPECT_EQ(video_screen()[5], 0xFF0000u);  // not scanned out until now
}

TEST_F(VideoAdapter, TextModeScansOutBlack) {
    recorder out;
    video_add_output(&out);
    video_add_output(&out);  // once is enough
    video_frame_complete();
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0], std::vector<uint32_t>(64000, 0));
    video_remove_output(&out);
    video_frame_complete();
    EXPECT_EQ(out.frames.size(), 1u);
}

}  // namespace
