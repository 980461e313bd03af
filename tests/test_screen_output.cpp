// Where the picture goes from the adapter: the frame log, the screenshots
// of --shots, and the window (on SDL's dummy driver, so that no display is
// needed; the real window under X is test_window_xvfb).
#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "control/tick_clock.h"
#include "display/display.h"
#include "host/files/frame_log.h"
#include "host/window/scan_codes.h"
#include "host/files/output_file.h"
#include "host/files/screenshot.h"
#include "host/window/window.h"
#include "pc/host/clock.h"
#include "pc/host/console.h"
#include "pc/host/keyboard.h"
#include "pc/host/video.h"
#include "pc/internal/devices.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "png/png_file.h"
#include "support/dummy_window.h"
#include "support/test_machine.h"

namespace fs = std::filesystem;

namespace {

class ScreenOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        start_test_machine();
        dos_memory_reset();
        display_type = -1;
        console_capture_output(true);
        console_feed_input("4");
        setup_display();  // mode 13h
        // One folder per test: ctest may run them side by side.
        folder = fs::path(ZAX_BINARY_DIR) /
                 ("test-screen-output-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        video_set_output(nullptr);
        stop_test_machine();
    }

    static void next_tick() { wait_next_tick(tick_count.load()); }
    static void present_filled(uint32_t colour) {
        for (int i = 0; i < 64000; ++i) frame_buffer[i] = colour;
        present_frame();
    }
    static std::vector<uint32_t> screen() {
        return std::vector<uint32_t>(video_screen(), video_screen() + 64000);
    }

    fs::path folder;
};

std::vector<uint32_t> read_picture(const fs::path& path) {
    rgb_image image;
    EXPECT_EQ(read_png(path.string(), image), "");
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 200);
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        words.push_back(uint32_t(image.rgb[i]) << 16 | uint32_t(image.rgb[i + 1]) << 8 |
                        image.rgb[i + 2]);
    return words;
}

TEST(FrameHash, Fnv1a64KnownValues) {
    EXPECT_EQ(fnv1a_64("", 0), 0xCBF29CE484222325ull);
    EXPECT_EQ(fnv1a_64("a", 1), 0xAF63DC4C8601EC8Cull);
    EXPECT_EQ(fnv1a_64("foobar", 6), 0x85944171F73967E8ull);
}

// Side by side, each buffer gets the hash it gets alone, whatever the count.
TEST(FrameHash, BatchGivesEachBufferItsOwnHash) {
    std::vector<std::vector<uint8_t>> buffers(fnv1a_batch, std::vector<uint8_t>(1001));
    for (size_t k = 0; k < buffers.size(); ++k)
        for (size_t i = 0; i < buffers[k].size(); ++i) buffers[k][i] = uint8_t(i * (k + 3) ^ k);
    const void* frames[fnv1a_batch];
    for (size_t k = 0; k < fnv1a_batch; ++k) frames[k] = buffers[k].data();
    for (size_t count = 1; count <= fnv1a_batch; ++count) {
        std::vector<uint64_t> hashes(fnv1a_batch, 0);
        fnv1a_64_batch(frames, count, 1001, hashes.data());
        for (size_t k = 0; k < fnv1a_batch; ++k)
            EXPECT_EQ(hashes[k], k < count ? fnv1a_64(buffers[k].data(), 1001) : 0u)
                << count << " " << k;
    }
}

TEST_F(ScreenOutput, FrameLogHasALinePerPresentedFrame) {
    fs::path path = folder / "frames.txt";
    show_frame_log log;
    ASSERT_EQ(log.open(path.string()), "");
    video_add_output(&log);
    std::vector<std::string> expected;
    auto expect_line = [&] {
        char line[64];
        std::snprintf(line, sizeof line, "%" PRId64 " %" PRId32 " %016" PRIx64, platform_ticks(),
                      tick_count.load(), fnv1a_64(frame_buffer, 256000));
        expected.push_back(line);
    };
    present_filled(0);
    expect_line();
    next_tick();
    next_tick();
    tick_count = 77;             // the show sets its clock as it likes; the platform's runs on
    present_filled(0xFF000000);  // the top byte counts: the log hashes the frame buffer
    expect_line();
    display_type = 3;
    present_frame();  // presents nothing, logs nothing
    log.close();

    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    EXPECT_EQ(lines, expected);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 4), "0 0 ");
    EXPECT_EQ(lines[1].substr(0, 5), "2 77 ");
    EXPECT_NE(lines[0].substr(4), lines[1].substr(5));
    EXPECT_NE(log.open((folder / "no/such/folder/log").string()), "");
}

// The log hashes what it is handed, on threads of its own: many more frames
// than it holds at once, each buffer reused as soon as record returns, still
// give one line per frame, in order, with that frame's hash.
TEST_F(ScreenOutput, FrameLogHashesWhatItIsHandedInOrder) {
    fs::path path = folder / "handed.txt";
    frame_log log;
    ASSERT_EQ(log.open(path.string()), "");
    std::vector<uint32_t> frame(frame_log::frame_words);
    std::vector<std::string> expected;
    for (int n = 0; n < 63; ++n) {  // the last few make a short batch
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(n * 7919 + i * (n + 1));
        char line[64];
        std::snprintf(line, sizeof line, "%d %d %016" PRIx64, 1000 + n, -n,
                      fnv1a_64(frame.data(), frame.size() * 4));
        expected.push_back(line);
        log.record(1000 + n, -n, frame.data());
        std::fill(frame.begin(), frame.end(), 0xDEADBEEFu);  // the log kept its own copy
    }
    log.close();
    log.record(1, 1, frame.data());  // closed: nothing more is written

    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    EXPECT_EQ(lines, expected);
}

TEST_F(ScreenOutput, ShotsShowTheScreenAtEachTick) {
    screen_shots shots({9, 6, 5, 4, 3, 1, 0, 3}, folder.string());
    video_add_output(&shots);
    present_filled(0xFF0000);  // tick 0
    std::vector<uint32_t> a = screen();
    next_tick();
    next_tick();
    present_filled(0x00FF00);  // tick 2
    std::vector<uint32_t> b = screen();
    next_tick();
    next_tick();
    present_filled(0x0000FF);  // tick 4
    std::vector<uint32_t> c = screen();
    next_tick();
    next_tick();
    setup_mode13h();  // tick 6: a mode set clears the screen
    shots.finish();

    std::vector<std::string> names;
    for (const std::string& p : shots.written()) names.push_back(fs::path(p).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"shot-0.png", "shot-1.png", "shot-3.png",
                                               "shot-4.png", "shot-5.png", "shot-6.png"}));
    EXPECT_EQ(read_picture(folder / "shot-0.png"), a);
    EXPECT_EQ(read_picture(folder / "shot-1.png"), a);
    EXPECT_EQ(read_picture(folder / "shot-3.png"), b);
    EXPECT_EQ(read_picture(folder / "shot-4.png"), c);
    EXPECT_EQ(read_picture(folder / "shot-5.png"), c);
    EXPECT_EQ(read_picture(folder / "shot-6.png"), std::vector<uint32_t>(64000, 0));
    EXPECT_FALSE(fs::exists(folder / "shot-9.png"));  // never reached
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a[0], 0xE31010u);  // red through the mode 13h palette: (56, 4, 4)
}

// Once its last shot is written, the output no longer reads the screen: a
// frame after it is not scanned out (a DAC change made after the frame shows
// in the screen asked for later).
TEST_F(ScreenOutput, ShotsStopReadingTheScreenAfterTheLast) {
    screen_shots shots({0}, folder.string());
    video_add_output(&shots);
    present_filled(0xFF0000);  // tick 0: the shot
    ASSERT_EQ(shots.written().size(), 1u);
    next_tick();
    present_filled(0x0000FF);  // palette index E0h
    port_out8(0x3C8, 0xE0);
    for (uint8_t v : {0, 63, 0}) port_out8(0x3C9, v);
    EXPECT_EQ(video_screen()[0], 0x00FF00u);
}

TEST(PictureFit, AspectAndIntegerScaling) {
    struct row {
        int w, h;
        bool square, integer;
        picture_rect expected;
    };
    const row rows[] = {
        {1024, 768, false, false, {0, 0, 1024, 768}},
        {1920, 1080, false, false, {240, 0, 1440, 1080}},
        {1920, 1080, true, false, {96, 0, 1728, 1080}},
        {800, 800, false, false, {0, 100, 800, 600}},
        {1920, 1080, false, true, {320, 40, 1280, 1000}},  // 4 columns by 5 rows per pixel
        {1920, 1080, true, true, {160, 40, 1600, 1000}},
        {1600, 1200, false, true, {0, 0, 1600, 1200}},  // 5 by 6: exactly 4:3
        {960, 720, false, true, {160, 160, 640, 400}},  // 3 by 4 needs 800 rows: 2 by 2
        {300, 200, false, true, {17, 0, 266, 200}},     // smaller than the picture: plain fit
    };
    for (const row& r : rows) {
        picture_rect p = fit_picture(r.w, r.h, r.square, r.integer);
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        EXPECT_EQ(p.x, r.expected.x);
        EXPECT_EQ(p.y, r.expected.y);
        EXPECT_EQ(p.w, r.expected.w);
        EXPECT_EQ(p.h, r.expected.h);
    }
}

TEST(PcScanCodes, SetOneMakeCodes) {
    const std::pair<int, uint16_t> keys[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},     {SDL_SCANCODE_1, 0x02},       {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_Q, 0x10},          {SDL_SCANCODE_A, 0x1E},       {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_M, 0x32},          {SDL_SCANCODE_RETURN, 0x1C},  {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_F1, 0x3B},         {SDL_SCANCODE_F10, 0x44},     {SDL_SCANCODE_F12, 0x58},
        {SDL_SCANCODE_LCTRL, 0x1D},      {SDL_SCANCODE_RCTRL, 0xE01D}, {SDL_SCANCODE_UP, 0xE048},
        {SDL_SCANCODE_KP_ENTER, 0xE01C}, {SDL_SCANCODE_KP_5, 0x4C},    {SDL_SCANCODE_F13, 0},
    };
    for (const auto& [sdl, pc] : keys)
        EXPECT_EQ(pc_scan_code(sdl), pc) << SDL_GetScancodeName(SDL_Scancode(sdl));
}

// ---- the window on SDL's dummy video driver ----

void push_key(SDL_Scancode key, bool down, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

TEST(Window, OpensInGraphicsModesAndPassesKeysOn) {
    use_dummy_video_driver();
    start_test_machine();
    dos_memory_reset();
    {
        sdl_window window(window_options{});
        video_set_output(&window);
        EXPECT_FALSE(window.is_open());
        if (!window_opens_in_mode13h(window)) {
            stop_test_machine();
            GTEST_SKIP() << no_dummy_video_driver;
        }
        int w = 0, h = 0;
        SDL_GetWindowSize(window.sdl(), &w, &h);
        EXPECT_EQ(w * 3, h * 4);  // 4:3

        push_key(SDL_SCANCODE_ESCAPE, true);
        window_pump();
        EXPECT_EQ(keyboard_data_port(), 0x01);
        push_key(SDL_SCANCODE_A, true);  // another key's code takes the port's place
        window_pump();
        EXPECT_EQ(keyboard_data_port(), 0x1E);
        push_key(SDL_SCANCODE_A, false);
        window_pump();
        EXPECT_EQ(keyboard_data_port(), 0x9E);
        push_key(SDL_SCANCODE_UP, false);
        window_pump();
        EXPECT_EQ(keyboard_data_port(), 0xC8);

        EXPECT_FALSE(window.is_fullscreen());
        push_key(SDL_SCANCODE_RETURN, true, KMOD_LALT);
        window_pump();
        EXPECT_TRUE(window.is_fullscreen());
        push_key(SDL_SCANCODE_RETURN, true, KMOD_LALT);
        window_pump();
        EXPECT_FALSE(window.is_fullscreen());

        registers r;
        r.eax = 0x0003;
        int386(0x10, r);
        EXPECT_FALSE(window.is_open());  // text mode: the window goes away
        r.eax = 0x4F02;
        r.ebx = 0x10F;
        int386(0x10, r);
        ASSERT_TRUE(window.is_open());

        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        close.window.windowID = SDL_GetWindowID(window.sdl());
        SDL_PushEvent(&close);
        video_frame_complete();  // a frame pumps the events
        EXPECT_FALSE(window.is_open());
        EXPECT_TRUE(window.closed_by_viewer());
        EXPECT_EQ(keyboard_data_port(), 0x01);  // Esc held for good
        keyboard_scan_code(0x81);
        EXPECT_EQ(keyboard_data_port(), 0x01);
        r.eax = 0x0013;
        int386(0x10, r);
        EXPECT_FALSE(window.is_open());  // closed stays closed
        video_set_output(nullptr);
    }
    stop_test_machine();
}

TEST_F(ScreenOutput, F12SavesWhatTheScreenShows) {
    use_dummy_video_driver();
    window_options options;
    options.screenshot_folder = folder.string();
    sdl_window window(options);
    video_set_output(&window);
    if (!window_opens_in_mode13h(window)) GTEST_SKIP() << no_dummy_video_driver;
    setup_mode13h();
    present_filled(0x00FF0000);
    push_key(SDL_SCANCODE_F12, true);
    push_key(SDL_SCANCODE_F12, true);  // twice in one second: a second name
    window_pump();
    std::vector<fs::path> saved;
    for (const auto& entry : fs::directory_iterator(folder)) saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 2u);
    for (const fs::path& path : saved) {
        EXPECT_EQ(path.filename().string().rfind("zaxamator-", 0), 0u) << path;
        EXPECT_EQ(read_picture(path), screen()) << path;
    }
    video_set_output(nullptr);
}

// The key's picture never takes a name another output of the run writes
// (here a frame log not yet put in place: no file under that name so far).
TEST_F(ScreenOutput, F12PassesOverNamesTheRunsOtherOutputsWrite) {
    setup_mode13h();
    present_filled(0x0000FF00);
    std::set<std::string> taken;
    const std::time_t now = std::time(nullptr);
    for (std::time_t second = now; second < now + 3; ++second) {  // the save takes under 3 s
        char stamp[40];
        std::tm local = *std::localtime(&second);
        std::strftime(stamp, sizeof stamp, "zaxamator-%Y%m%d-%H%M%S.png", &local);
        output_target target;
        ASSERT_EQ(find_output_target((folder / stamp).string(), target), "");
        taken.insert(output_identity(target));
    }
    screenshots_avoid(taken);
    const std::string saved = save_screenshot_now(folder.string());
    screenshots_avoid({});
    ASSERT_FALSE(saved.empty());
    EXPECT_NE(saved.find("-2.png"), std::string::npos) << saved;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{fs::path(saved).filename().string()});
    EXPECT_EQ(read_picture(saved), screen());
}

// The files in `folder`, by name.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// With the folder the program was started in gone, the window has no folder
// for F12: nothing is written, least of all into the current folder (the
// data folder, where --shots refuses to write).
TEST_F(ScreenOutput, ScreenshotWithNoFolderWritesNothing) {
    const fs::path was = fs::current_path();
    fs::current_path(folder);
    const std::vector<uint32_t> picture(64000, 0x00FF0000);
    EXPECT_EQ(save_screenshot_now("", picture.data(), 320, 200), "");
    fs::current_path(was);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{});
}

// Two programs saving a screenshot in the same second, at the same moment,
// keep two pictures: the name is taken when the file is created, not
// looked at first and then written over.
TEST_F(ScreenOutput, TwoScreenshotsAtOnceKeepTheirOwnNames) {
    // A large picture, so that each is still being written when the other starts.
    constexpr int width = 2400, height = 1800;
    std::vector<uint32_t> picture(size_t(width) * height);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    auto second_of = [](const std::string& path) {  // zaxamator-YYYYMMDD-HHMMSS
        return fs::path(path).filename().string().substr(0, 25);
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        int go[2], back[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(back), 0);
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char c;
            if (read(go[0], &c, 1) != 1) _exit(1);
            std::string name = save_screenshot_now(folder.string(), picture.data(), width, height);
            _exit(write(back[1], name.data(), name.size()) == ssize_t(name.size()) ? 0 : 1);
        }
        close(back[1]);
        ASSERT_EQ(write(go[1], "x", 1), 1);  // both start now
        std::string mine = save_screenshot_now(folder.string(), picture.data(), width, height);
        std::string theirs;
        char buffer[512];
        for (ssize_t n; (n = read(back[0], buffer, sizeof buffer)) > 0;) theirs.append(buffer, size_t(n));
        int status = 0;
        waitpid(child, &status, 0);
        close(go[0]), close(go[1]), close(back[0]);
        ASSERT_EQ(status, 0);
        ASSERT_FALSE(mine.empty());
        ASSERT_FALSE(theirs.empty());
        if (second_of(mine) != second_of(theirs)) continue;  // a second began between them
        EXPECT_NE(mine, theirs);
        EXPECT_EQ(names_in(folder).size(), 2u);
        return;
    }
    FAIL() << "the two screenshots never fell in the same second";
}

TEST(Window, FullscreenAndSquarePixelOptions) {
    use_dummy_video_driver();
    start_test_machine();
    for (bool fullscreen : {false, true}) {
        sdl_window window(window_options{fullscreen, true, false});
        video_set_output(&window);
        if (!window_opens_in_mode13h(window)) {
            stop_test_machine();
            GTEST_SKIP() << no_dummy_video_driver;
        }
        EXPECT_EQ(window.is_fullscreen(), fullscreen);
        if (!fullscreen) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window.sdl(), &w, &h);
            EXPECT_EQ(w * 5, h * 8);  // square pixels: 320:200
        }
        video_set_output(nullptr);
    }
    stop_test_machine();
}

}  // namespace
