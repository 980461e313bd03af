// The display: the video-mode dialogue, the mode set-up through the BIOS,
// and presenting frames, checked in the adapter's video memory byte by byte.
//
// One file (over 400 lines): every test runs on the Display fixture, which
// powers the adapter on and reads its video memory back.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "pc/host/console.h"
#include "pc/host/runtime.h"
#include "pc/host/video.h"
#include "pc/internal/devices.h"
#include "pc/machine.h"
#include "support/test_machine.h"

namespace {

// The exact text the dialogue prints after the banner; tests compare the tail of the captured
// output against it, so one changed character in the dialogue fails them. The keys offered are 0,
// 1, 2 and 4, with no 3.
const std::string menu =
    "Now choose your video mode:\n"
    "     ---> 0 <---  320x200 (32 bit) Recommended If Available !!\n"
    "     **** 1 ****  320x200 (24 bit)\n"
    "     **** 2 ****  320x200 (16 bit) Slower!\n"
    "     **** 4 ****  320x200 (8 bit) Simple Mode 13h (If The Others Fail)\n"
    "Make Your Choice :\n";

#if defined(__x86_64__)
// On x86-64 the banner reports MMX found; on other non-i386 targets it reports it not found. On
// i386 no banner is defined, and the tests that use it are compiled out there.
const std::string banner = "Z.A.X ^ Zaxamator ^ initialisation\n\nMMX Extention found!\n";
#elif !defined(__i386__)
const std::string banner = "Z.A.X ^ Zaxamator ^ initialisation\n\nMMX Extention not found!\n";
#endif

// Fixture for every dialogue and presenting test: SetUp starts the machine and resets the globals,
// and TearDown stops it again.
class Display : public ::testing::Test {
  protected:
    void SetUp() override {
        // The machine starts before DOS memory is reset. The display globals are then reset by
        // hand, so each test starts with no mode chosen (display_type -1), no MMX and unknown
        // granularity, whatever the previous test left.
        start_test_machine();
        dos_memory_reset();
        display_type = -1;
        has_mmx = 0;
        window_granularity = 0;
        controller_block = dos_block{};
        mode_block = dos_block{};
        // Captured output is what setup_with_keys hands back.
        console_capture_output(true);
    }
    void TearDown() override {
        // A test may point the output at a local counter; clearing it here keeps later frames from
        // reaching that counter after the test ends.
        video_set_output(nullptr);
        stop_test_machine();
    }

    // The dialogue with these keys; returns what it printed.
    static std::string setup_with_keys(const std::string& keys) {
        // The keys are queued before setup_display reads them, and the output is taken afterwards,
        // so the string holds the banner, the menu and any message.
        console_feed_input(keys);
        setup_display();
        return console_take_output();
    }

    // A frame with every kind of word: random colours and random top bytes.
    static void fill_test_frame() {
        // A fixed seed gives the same frame on every run. A linear congruential step fills whole
        // 32-bit words, so the top byte varies too and the conversions are checked for what they
        // do with it.
        uint32_t state = 12345;
        for (int i = 0; i < 64000; ++i) {
            state = state * 1664525u + 1013904223u;
            frame_buffer[i] = state;
        }
    }

    // Writes a byte over all video memory a frame can reach, through the window.
    static void fill_video_memory(uint8_t value) {
        // Four 64 KiB banks are 262144 bytes, enough to cover the 256000 bytes of a 32-bit frame.
        // The window is put back at bank 0 afterwards.
        for (int bank = 0; bank < 4; ++bank) {
            vesa_set_bank(bank);
            std::memset(video_window(), value, 65536);
        }
        vesa_set_bank(0);
    }

    static std::vector<uint8_t> video_memory_copy() {
        return std::vector<uint8_t>(video_memory(), video_memory() + 4 * 65536);
    }
};

// Reference conversions the presented bytes are checked against.
uint32_t red(uint32_t p) { return (p >> 16) & 0xFF; }
uint32_t green(uint32_t p) { return (p >> 8) & 0xFF; }
uint32_t blue(uint32_t p) { return p & 0xFF; }
// Keeps the top 5, 6 and 5 bits of red, green and blue. For example, 0x080400 gives red 1 << 11
// plus green 1 << 5, which is 0x0820.
uint16_t rgb565(uint32_t p) {
    return uint16_t((red(p) >> 3) << 11 | (green(p) >> 2) << 5 | (blue(p) >> 3));
}
// Blue takes the top 3 bits, red the middle 2 and green the low 3. For example, 0xC0E0E0 gives 224
// + 24 + 7 = 255, and 0x400000 gives red 1 << 3 = 8.
uint8_t index332(uint32_t p) {
    return uint8_t((blue(p) >> 5) << 5 | (red(p) >> 6) << 3 | (green(p) >> 5));
}

// ---- the dialogue ----

#if defined(__x86_64__) || !defined(__i386__)
TEST_F(Display, BannerMmxLineAndMenu) {
    // The whole output is banner and menu: key 4 adds nothing after them.
    EXPECT_EQ(setup_with_keys("4"), banner + menu);
#if defined(__x86_64__)
    EXPECT_EQ(has_mmx, 1);
#else
    EXPECT_EQ(has_mmx, 0);
#endif
}

TEST_F(Display, OtherKeysAreIgnoredSilently) {
    // None of these keys is 0, 1, 2 or 4, and none prints anything; only the final 2 is taken. The
    // 2 sets mode 0x10E.
    EXPECT_EQ(setup_with_keys(std::string("3a\r\n \t9-5+\x7f\x01Q") + "2"), banner + menu);
    EXPECT_EQ(display_type, 2);
    EXPECT_EQ(video_mode(), 0x10E);
}
#endif

TEST_F(Display, EachKeySetsItsMode) {
    struct row {
        const char* key;
        int type;
        int mode;
    };
    // Keys 0 and 1 set the same VESA mode 0x10F and differ only in display_type. A granularity of
    // 64 is read only for the VESA modes.
    for (const row& r :
         {row{"0", 0, 0x10F}, row{"1", 1, 0x10F}, row{"2", 2, 0x10E}, row{"4", 4, 0x13}}) {
        SCOPED_TRACE(r.key);
        display_type = -1;
        std::string out = setup_with_keys(r.key);
        EXPECT_EQ(out.substr(out.size() - menu.size()), menu);  // nothing after the menu
        EXPECT_EQ(display_type, r.type);
        EXPECT_EQ(video_mode(), r.mode);
        if (r.type != 4) {
            EXPECT_EQ(window_granularity, 64);
        }
        ASSERT_NE(frame_buffer, nullptr);
        ASSERT_NE(convert_buffer, nullptr);
    }
}

TEST_F(Display, NoVesaPrintsTheModeAndFallsBackToMode13h) {
    struct row {
        const char* key;
        const char* message;
    };
    // The failed mode is printed in decimal: 271 is 0x10F and 270 is 0x10E. Mode 13h then comes
    // with its palette, where entry 255 has green 8 * 7 + 4 = 60.
    for (const row& r :
         {row{"0", "VESA mode not found! 271\n"}, row{"1", "VESA mode not found! 271\n"},
          row{"2", "VESA mode not found! 270\n"}}) {
        SCOPED_TRACE(r.key);
        video_reset();
        video_configure({false, 64, false});
        display_type = -1;
        std::string out = setup_with_keys(r.key);
        EXPECT_EQ(out.substr(out.size() - menu.size() - std::strlen(r.message)), menu + r.message);
        EXPECT_EQ(display_type, 4);
        EXPECT_EQ(video_mode(), 0x13);
        EXPECT_EQ(video_dac(255, 1), 60);  // with its palette
    }
}

TEST_F(Display, EscapeAtTheMenu) {
    // Written as two literals so that the hex escape \x1b does not swallow the following 0. The 0
    // after Esc is never taken; the empty string checks end of input. The 13 is the length of
    // "\nUser break!\n".
    for (const char* keys : {"x\x1b"
                             "0",
                             ""}) {  // Esc, and end of input
        display_type = -1;
        std::string out = setup_with_keys(keys);
        EXPECT_EQ(out.substr(out.size() - menu.size() - 13), menu + "\nUser break!\n");
        EXPECT_EQ(display_type, -21);
        EXPECT_EQ(video_mode(), 0x03);
        EXPECT_NE(frame_buffer, nullptr);
    }
}

TEST_F(Display, GranularityZeroFallsBackToMode13hSilently) {
    // A VESA card whose granularity is 0 cannot have its window placed. The dialogue falls back
    // without a message, and DAC entry 0 shows the mode 13h palette (red 16 * 0 + 8).
    video_configure({true, 0, false});
    std::string out = setup_with_keys("0");
    EXPECT_EQ(out.substr(out.size() - menu.size()), menu);
    EXPECT_EQ(display_type, 4);
    EXPECT_EQ(video_mode(), 0x13);
    EXPECT_EQ(video_dac(0, 0), 8);
}

TEST_F(Display, NoConventionalMemory) {
    // All of it taken: the controller block cannot be had.
    registers r;
    // DPMI function 0100h with BX = FFFFh paragraphs cannot succeed; it fails and reports the
    // largest free block in BX.
    r.eax = 0x0100;
    r.ebx = 0xFFFF;
    int386(0x31, r);
    // The second call takes that whole block, leaving no conventional memory.
    r.eax = 0x0100;
    int386(0x31, r);  // BX now holds what is left
    ASSERT_FALSE(r.carry);
    EXPECT_FALSE(vesa_detect());
    std::string out = setup_with_keys("2");
    EXPECT_NE(out.find("VESA mode not found! 270\n"), std::string::npos);
    EXPECT_EQ(display_type, 4);
}

TEST_F(Display, ModeInformationUnreadable) {
    // Room for the controller block only: the mode block cannot be had, the
    // mode is set, the granularity stays unknown, and mode 13h takes over.
    registers r;
    r.eax = 0x0100;
    r.ebx = 0xFFFF;
    int386(0x31, r);
    r.eax = 0x0100;
    // Leaves 16 paragraphs (256 bytes) free.
    r.ebx = (r.ebx & 0xFFFF) - 16;
    int386(0x31, r);
    ASSERT_FALSE(r.carry);
    ASSERT_TRUE(vesa_detect());
    // 270 is 0x10E. Releasing the display afterwards frees the controller block again, so the
    // dialogue finds the same room.
    EXPECT_TRUE(vesa_set_mode(270));
    EXPECT_EQ(window_granularity, 0);
    release_display();

    std::string out = setup_with_keys("2");
    EXPECT_EQ(out.substr(out.size() - menu.size()), menu);
    EXPECT_EQ(display_type, 4);
    EXPECT_EQ(video_mode(), 0x13);
}

TEST_F(Display, ReleaseGivesBackTheControllerBlock) {
    setup_with_keys("0");
    // The selectors are saved before the release, because selector_base returning null afterwards
    // is how a freed block shows.
    uint16_t controller = controller_block.selector, mode = mode_block.selector;
    ASSERT_NE(selector_base(controller), nullptr);
    release_display();
    EXPECT_EQ(selector_base(controller), nullptr);
    EXPECT_NE(selector_base(mode), nullptr);  // the mode block is kept
    EXPECT_EQ(video_mode(), 0x10F);           // and so is the mode
    release_display();                        // twice does no harm
}

TEST_F(Display, AllocDosBlockRoundsUpToParagraphs) {
    dos_block a{}, b{};
    // 17 bytes round up to two 16-byte paragraphs, which is why the next block starts two segments
    // further on.
    far_pointer p = alloc_dos_block(a, 17);  // two paragraphs
    EXPECT_EQ(p.selector, a.selector);
    EXPECT_EQ(p.offset, 0u);
    alloc_dos_block(b, 1);
    EXPECT_EQ(b.segment, a.segment + 2);
    free_dos_block(a);
    EXPECT_EQ(selector_base(a.selector), nullptr);

    dos_block c{0x1234, 0x5678};
    // A request past a megabyte returns a null far pointer and leaves the block's fields
    // untouched.
    p = alloc_dos_block(c, 0x100000);  // more than a megabyte
    EXPECT_EQ(p.selector, 0);
    EXPECT_EQ(p.offset, 0u);
    EXPECT_EQ(c.segment, 0x1234);  // left as it was
}

// vesa_set_bank asks for windows A and B together, as programs of the time
// did for cards of either kind; this card has only A and refuses B.
TEST_F(Display, SetBankMovesTheWindow) {
    // window_granularity is still 0 from SetUp here.
    vesa_set_bank(0);  // before any granularity is known: no division
    ASSERT_TRUE(vesa_detect());
    for (int granularity : {64, 4}) {
        SCOPED_TRACE(granularity);
        video_configure({true, granularity, false});
        ASSERT_TRUE(vesa_set_mode(271));
        EXPECT_EQ(window_granularity, granularity);
        vesa_set_bank(3);
        // The window position counts in granularity units: bank 3 is 3 at 64 KiB and 48 at 4 KiB.
        // The window maps to 3 * 65536 bytes either way.
        EXPECT_EQ(video_window_position(), 3 * 64 / granularity);
        EXPECT_EQ(video_window(), video_memory() + 3 * 65536);
        vesa_set_bank(0);
        EXPECT_EQ(video_window_position(), 0);
    }
    // With the granularity unknown after a mode is set, a bank request is ignored.
    window_granularity = 0;
    vesa_set_bank(2);  // cannot be placed: stays where it is
    EXPECT_EQ(video_window_position(), 0);
}

TEST_F(Display, Mode13hPalette) {
    // Every DAC entry is preset to 0x2A so that an entry setup_mode13h missed would stand out. 768
    // writes to the data port are 256 entries of three.
    port_out8(0x3C8, 0);
    for (int i = 0; i < 768; ++i) port_out8(0x3C9, 0x2A);
    setup_mode13h();
    EXPECT_EQ(video_mode(), 0x13);
    for (int b = 0; b < 8; ++b)
        for (int r = 0; r < 4; ++r)
            for (int g = 0; g < 8; ++g) {
                // The index layout matches index332: blue high, red middle, green low. Each level
                // sits mid-band in the 6-bit DAC; for example, index 31 is b 0, r 3, g 7, giving
                // (56, 60, 4).
                int n = 32 * b + 8 * r + g;
                ASSERT_EQ(video_dac(n, 0), 16 * r + 8) << n;
                ASSERT_EQ(video_dac(n, 1), 8 * g + 4) << n;
                ASSERT_EQ(video_dac(n, 2), 8 * b + 4) << n;
            }
    const int examples[4][4] = {{0, 8, 4, 4}, {31, 56, 60, 4}, {224, 8, 4, 60}, {255, 56, 60, 60}};
    for (const auto& e : examples)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(video_dac(e[0], c), e[c + 1]);
}

// ---- presenting ----

TEST_F(Display, ThirtyTwoBitCopiesEveryWordLowByteFirst) {
    // Both granularities make present_frame switch banks in 64 KiB and in 4 KiB units.
    for (int granularity : {64, 4}) {
        SCOPED_TRACE(granularity);
        video_reset();
        video_configure({true, granularity, false});
        display_type = -1;
        setup_with_keys("0");
        fill_test_frame();
        // The top byte reaches video memory as it is (vm[7] is 0xFF), yet the screen shows black.
        frame_buffer[1] = 0xFF000000;  // no colour, top byte set
        fill_video_memory(0xA5);
        present_frame();
        const uint8_t* vm = video_memory();
        for (int i = 0; i < 64000; ++i) {
            uint32_t p = frame_buffer[i];
            ASSERT_EQ(vm[4 * i] | vm[4 * i + 1] << 8 | vm[4 * i + 2] << 16 |
                          uint32_t(vm[4 * i + 3]) << 24,
                      p)
                << i;
        }
        EXPECT_EQ(vm[7], 0xFF);
        // 64000 words end at byte 256000, which keeps the fill.
        EXPECT_EQ(vm[256000], 0xA5);       // the last bank stops at the frame's end
        EXPECT_EQ(video_screen()[1], 0u);  // on screen: black
    }
}

TEST_F(Display, TwentyFourBitPacksThreeBytesAndNothingMore) {
    video_configure({true, 64, true});
    setup_with_keys("1");
    fill_test_frame();
    frame_buffer[63999] = 0xFFC0FFEE;  // the bottom-right pixel
    frame_buffer[5] = 0xFF000000;
    fill_video_memory(0xA5);
    // A buffer with a guard past its 192000 bytes, in place of the program's.
    std::vector<uint8_t> guarded(192000 + 16, 0x5C);
    uint8_t* own = convert_buffer;
    convert_buffer = guarded.data();
    present_frame();
    convert_buffer = own;
    for (int i = 192000; i < 192016; ++i) EXPECT_EQ(guarded[i], 0x5C) << i;

    const uint8_t* vm = video_memory();
    for (int i = 0; i < 64000; ++i) {
        uint32_t p = frame_buffer[i];
        ASSERT_EQ(vm[3 * i], blue(p)) << i;
        ASSERT_EQ(vm[3 * i + 1], green(p)) << i;
        ASSERT_EQ(vm[3 * i + 2], red(p)) << i;
    }
    // The last pixel 0xFFC0FFEE lands at 191997 as blue EE, green FF, red C0, with the top byte
    // dropped.
    EXPECT_EQ(vm[191997], 0xEE);
    EXPECT_EQ(vm[191998], 0xFF);
    EXPECT_EQ(vm[191999], 0xC0);
    EXPECT_EQ(vm[192000], 0xA5);
    EXPECT_EQ(video_screen()[63999], 0xC0FFEEu);  // the 24-bit card scans it out as sent
    EXPECT_EQ(video_screen()[5], 0u);
}

TEST_F(Display, SixteenBitKeepsTheTopBits) {
    setup_with_keys("2");
    fill_test_frame();
    // The third case has every bit below the kept ones: red 7 >> 3, green 3 >> 2 and blue 7 >> 3
    // are all 0.
    const uint32_t cases[][2] = {{0xFFFFFF, 0xFFFF},   {0x080400, 0x0820}, {0x070307, 0x0000},
                                 {0xFF000000, 0x0000}, {0xF80000, 0xF800}, {0x0000F8, 0x001F}};
    for (int i = 0; i < 6; ++i) frame_buffer[i] = cases[i][0];
    fill_video_memory(0xA5);
    present_frame();
    const uint8_t* vm = video_memory();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(vm[2 * i] | vm[2 * i + 1] << 8, int(cases[i][1])) << i;
    for (int i = 0; i < 64000; ++i)
        ASSERT_EQ(vm[2 * i] | vm[2 * i + 1] << 8, rgb565(frame_buffer[i])) << i;
    // 64000 two-byte pixels end at 128000.
    EXPECT_EQ(vm[128000], 0xA5);
    EXPECT_EQ(video_screen()[0], 0xFFFFFFu);
    EXPECT_EQ(video_screen()[1], 0x080400u);
}

TEST_F(Display, EightBitWritesPaletteIndices) {
    setup_with_keys("4");
    fill_test_frame();
    // 0x3F1F1F has every channel below its kept bits and gives 0.
    const uint32_t cases[][2] = {{0xFFFFFF, 255}, {0xC0E0E0, 255}, {0x3F1F1F, 0},
                                 {0x400000, 8},   {0xFF000000, 0}, {0x00E000, 7}};
    for (int i = 0; i < 6; ++i) frame_buffer[i] = cases[i][0];
    // Mode 13h has one 64000-byte window and no banks.
    uint8_t* screen = video_window();
    std::memset(screen, 0xA5, 65536);
    present_frame();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(screen[i], cases[i][1]) << i;
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(screen[i], index332(frame_buffer[i])) << i;
    EXPECT_EQ(screen[64000], 0xA5);
    // White through the palette: (56, 60, 60) in 6 bits.
    EXPECT_EQ(video_screen()[0],
              uint32_t(dac_to_8bit(56)) << 16 | uint32_t(dac_to_8bit(60)) << 8 | dac_to_8bit(60));
}

TEST_F(Display, MmxAndPlainCopiesLeaveTheSameBytes) {
    // For each display type, the same frame is presented with has_mmx off and then on, and all
    // four banks must match byte for byte.
    for (const char* key : {"0", "1", "2", "4"}) {
        SCOPED_TRACE(key);
        video_reset();
        display_type = -1;
        setup_with_keys(key);
        fill_test_frame();
        has_mmx = 0;
        fill_video_memory(0x11);
        present_frame();
        std::vector<uint8_t> plain = video_memory_copy();
        has_mmx = 1;
        fill_video_memory(0x11);
        present_frame();
        EXPECT_TRUE(video_memory_copy() == plain);
    }
}

TEST_F(Display, TypesWithoutAModePresentNothing) {
    setup_with_keys("0");
    fill_test_frame();
    frame_counter counter;
    video_set_output(&counter);
    fill_video_memory(0x33);
    std::vector<uint8_t> before = video_memory_copy();
    std::memset(convert_buffer, 0x44, 192000);
    // None of these types has a mode: present_frame leaves video memory and convert_buffer alone
    // and sends nothing to the output. Type 0 afterwards counts one frame, showing that the
    // counter works.
    for (int type : {3, -21, -1, 5}) {
        display_type = type;
        present_frame();
    }
    EXPECT_TRUE(video_memory_copy() == before);
    EXPECT_EQ(convert_buffer[0], 0x44);
    EXPECT_EQ(counter.frames, 0);
    display_type = 0;
    present_frame();
    EXPECT_EQ(counter.frames, 1);
}

#if !defined(__SANITIZE_ADDRESS__)
// Left out under AddressSanitizer, whose own large address-space reservations would not fit under
// the limit set below.
TEST(DisplayDeathTest, NoMemoryForTheFrameBuffers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        start_test_machine();
        dos_memory_reset();
        console_feed_input("4");
        console_capture_output(true);
        // With both buffers cleared, setup_display has to allocate them again.
        frame_buffer = nullptr;
        convert_buffer = nullptr;
        // Leave the process little more than it has: the 256000 bytes cannot be had.
        long pages = 0;
        // The first field of statm is the process size in pages, taken as 4096 bytes each. The
        // limit allows 64 KiB more than the current size.
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(pages) * 4096 + 64 * 1024;
        setrlimit(RLIMIT_AS, &limit);
        try {
            setup_display();
        } catch (const program_exit& e) {
            // The captured text and the mode in hex go to stderr, so the matcher sees the message
            // and text mode 3 restored.
            std::fprintf(stderr, "%smode %x\n", console_take_output().c_str(), video_mode());
            std::_Exit(e.status);
        }
        // Reaching here means setup_display returned, and exit code 0 fails the check for 1.
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1),
                "Not enough memory for the frame buffers!\nmode 3");
}
#endif

}  // namespace
