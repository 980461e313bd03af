// The Windows zip's window under Xvfb and Wine: it shows the title picture
// in its colours, at 4:3.  The look is checked in a child of this program
// (WineWindowChild) started on a private Xvfb, which can read the X server's
// screen.  Skipped without the zip, Wine or Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "png/png_file.h"
#include "support/packages.h"
#include "support/program_run.h"
#include "support/xlib.h"

namespace {

using namespace packages;

// The title fades in step by step and then stands still until about tick 700.
constexpr int title_first_tick = 7, title_last_tick = 700, title_tick_step = 7;

// A windowed run under Xvfb and Wine: the window shows the title picture in
// its colours, at 4:3.  The look is checked in a child of this program
// started on a private Xvfb (with_xvfb.sh), which can read the X server's screen.
TEST_F(WindowsZip, WindowShowsTheTitleUnderXvfb) {
    if (std::system("command -v Xvfb > /dev/null") != 0) GTEST_SKIP() << "no Xvfb";
    fs::path dir = fresh_folder("win-window");
    // The title as the Linux program draws it, every half step of its fade:
    // whenever the window is grabbed, one of these is what it should show.
    std::string ticks;
    for (int tick = title_first_tick; tick <= title_last_tick; tick += title_tick_step)
        ticks += (ticks.empty() ? "" : ",") + std::to_string(tick);
    run_result shot = run_in(dir,
                             in_quotes(fs::path(ZAX_BINARY_DIR) / "zaxamator") +
                                 " --headless --virtual-clock --keys esc@900- --shots " + ticks +
                                 " --data " + in_quotes(ZAX_DATA_DIR),
                             "0");
    ASSERT_TRUE(fs::exists(dir / ("shot-" + std::to_string(title_last_tick) + ".png"))) << shot.err;
    // The prefix made (the first time) or brought up to date, and its server
    // stopped, before the windowed run starts in it.
    std::string prefix = "env WINEPREFIX=" + in_quotes(window_prefix) + " WINEDEBUG=-all ";
    ASSERT_EQ(std::system(
                  (prefix + "wineboot -u > /dev/null 2>&1 && " + prefix + "wineserver -w").c_str()),
              0);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string command =
        in_quotes(source_dir / "tests/scripts/with_xvfb.sh") +
        " 1280x1024x24 env ZAX_WINE_WINDOW_DIR=" + in_quotes(dir) +
        " ZAX_WINE_EXE=" + in_quotes(unpacked / "zaxamator.exe") +
        " WINEPREFIX=" + in_quotes(window_prefix) + " WINEDEBUG=-all " + in_quotes(self) +
        " --gtest_filter='WineWindowChild.*'";
    run_result child = run_in(dir, command, "");
    EXPECT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    fs::remove_all(dir);
}

// The largest window on the screen, as the viewer sees it.
struct seen_window {
    int width = 0, height = 0;
    XImage* image = nullptr;
};

seen_window grab_largest_window(xlib& x, Display* display) {
    Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    seen_window seen;
    if (!x.query_tree(display, DefaultRootWindow(display), &root_return, &parent, &children,
                      &count))
        return seen;
    Window largest = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!x.get_window_attributes(display, children[i], &a) || a.map_state != IsViewable)
            continue;
        if (a.width * a.height > seen.width * seen.height) {
            seen.width = a.width;
            seen.height = a.height;
            largest = children[i];
        }
    }
    if (children) x.free(children);
    if (largest && seen.width >= 320 && seen.height >= 200)
        seen.image = x.get_image(display, largest, 0, 0, unsigned(seen.width),
                                 unsigned(seen.height), ~0UL, ZPixmap);
    return seen;
}

// Mean difference per channel between the window and the picture, sampled
// at the centre of where each fourth pixel lands.
double difference(const seen_window& seen, const rgb_image& picture) {
    double sum = 0;
    int samples = 0;
    for (int y = 1; y < picture.height; y += 4)
        for (int x = 1; x < picture.width; x += 4) {
            int px = (2 * x + 1) * seen.width / (2 * picture.width);
            int py = (2 * y + 1) * seen.height / (2 * picture.height);
            unsigned long p = XGetPixel(seen.image, px, py);
            const uint8_t* want = &picture.rgb[(size_t(y) * picture.width + x) * 3];
            sum += std::abs(int(p >> 16 & 255) - want[0]) + std::abs(int(p >> 8 & 255) - want[1]) +
                   std::abs(int(p & 255) - want[2]);
            samples += 3;
        }
    return sum / samples;
}

TEST(WineWindowChild, TitleInTheWindow) {
    const char* dir = std::getenv("ZAX_WINE_WINDOW_DIR");
    if (!dir) GTEST_SKIP() << "runs under WindowsZip.WindowShowsTheTitleUnderXvfb";
    std::vector<rgb_image> title;
    for (int tick = title_first_tick; tick <= title_last_tick; tick += title_tick_step) {
        rgb_image shot;
        ASSERT_EQ(read_png(fs::path(dir) / ("shot-" + std::to_string(tick) + ".png"), shot), "");
        title.push_back(std::move(shot));
    }
    xlib x;
    ASSERT_TRUE(x.load()) << dlerror();
    x.ignore_errors();  // Wine's windows come and go while the loop looks
    Display* display = x.open_display(nullptr);
    ASSERT_NE(display, nullptr);

    // The show runs in real time; Esc held from just after the title lets it
    // run through to its end quickly.  The status file appears whole (a
    // rename), so the loops below never read it between its creation and
    // the shell's write.
    std::ofstream(fs::path(dir) / "zero.txt") << "0";
    std::string start =
        "cd " + in_quotes(dir) + " && (wine " + in_quotes(std::getenv("ZAX_WINE_EXE")) +
        " --keys esc@900- < zero.txt > wine-out.txt 2>&1;"
        " echo $? > wine-status.part && mv wine-status.part wine-status.txt) &";
    ASSERT_EQ(std::system(start.c_str()), 0);
    double best = 1e9;
    int width = 0, height = 0;
    // Wine's first start makes its prefix: minutes on a busy machine.  The
    // loop ends as soon as the title is seen or the program has ended.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (best > 6 && std::chrono::steady_clock::now() < give_up &&
           !fs::exists(fs::path(dir) / "wine-status.txt")) {
        seen_window seen = grab_largest_window(x, display);
        if (seen.image) {
            for (const rgb_image& shot : title) {
                double d = difference(seen, shot);
                if (d < best) {
                    best = d;
                    width = seen.width;
                    height = seen.height;
                }
            }
            XDestroyImage(seen.image);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("closest window grab: %.2f per channel from the title, %dx%d\n", best, width,
                height);
    EXPECT_LE(best, 6) << "the title never showed in the window";
    EXPECT_EQ(width * 3, height * 4) << width << "x" << height;
    while (std::chrono::steady_clock::now() < give_up &&
           !fs::exists(fs::path(dir) / "wine-status.txt"))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(slurp(fs::path(dir) / "wine-status.txt"), "51\n")
        << slurp(fs::path(dir) / "wine-out.txt");
    x.close_display(display);
}

}  // namespace
