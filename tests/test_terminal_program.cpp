// The whole program with its picture in a terminal: on a pseudo-terminal
// that takes nothing (the show never waits for it) and under tmux, read back
// through the same small terminal as the escape sequences' tests: the
// title's colours in the right cells, pause and step, and the terminal as it
// was after Esc, after Ctrl-C and after a stop and a continue.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/terminal/terminal.h"
#include "pc/video.h"
#include "png/png_file.h"
#include "support/program_run.h"
#include "support/terminal_screen.h"

namespace fs = std::filesystem;

namespace {

// ---- the program with a terminal that takes nothing ----

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string zaxamator_path() { return std::string(ZAX_BINARY_DIR) + "/zaxamator"; }

// The program on a terminal of its own (a pseudo-terminal of cols x rows)
// as standard output; standard input is a pipe holding "0".  Its output is
// read only when `read` is called.
struct pty_program {
    int master = -1;
    pid_t child = -1;
    pty_program(int cols, int rows, const std::vector<std::string>& extra_env,
                std::vector<std::string> args, const std::string& dir = ".") {
        int in[2];
        if (pipe(in) != 0) return;
        (void)!write(in[1], "0", 1);
        close(in[1]);
        winsize size{};
        size.ws_col = (unsigned short)cols;
        size.ws_row = (unsigned short)rows;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
        args.insert(args.begin(), zaxamator_path());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        child = fork();
        if (child == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            dup2(in[0], 0);
            dup2(slave, 1);
            for (const std::string& e : extra_env) putenv(const_cast<char*>(e.c_str()));
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(slave);
    }
    // Everything written until the program ended, and its exit status.
    std::string read_all(int& status) {
        std::string text;
        char buffer[65536];
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(n));  // EIO once the program has gone
        int raw = 0;
        waitpid(child, &raw, 0);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return text;
    }
    ~pty_program() {
        if (master >= 0) close(master);
    }
};

TEST(TerminalOutput, TheShowNeverWaitsForATerminalThatTakesNothing) {
    // The terminal is read by no one until the show is near its end: it is
    // full after the first pictures.  The show must still reach its last
    // frames (seen by a shot taken there); then, once read, the output ends
    // with the way back to the main screen and the closing line.
    fs::path dir = fs::temp_directory_path() / ("zax-term-full-" + std::to_string(getpid()));
    fs::create_directories(dir);
    pty_program program(200, 60, {}, {"--terminal", "--headless", "--virtual-clock", "--keys",
                                      "esc@2000-", "--shots", "1990", "--data", ZAX_DATA_DIR},
                        dir.string());
    ASSERT_GT(program.child, 0);
    bool show_over = false;
    for (int i = 0; i < 3000 && !show_over; ++i) {  // five minutes at most
        show_over = fs::exists(dir / "shot-1990.png");
        if (!show_over) pause_ms(100);
    }
    if (!show_over) kill(program.child, SIGKILL);
    int status = 0;
    std::string output = program.read_all(status);
    fs::remove_all(dir);
    ASSERT_TRUE(show_over) << "the show waited for its output";
    EXPECT_EQ(status, 51);
    EXPECT_GT(output.find("\x1b[?1049h"), output.find("Make Your Choice :"));
    size_t back = output.rfind("\x1b[?1049l");
    ASSERT_NE(back, std::string::npos);
    EXPECT_EQ(output.substr(back + 8), "Vorn supplied you with approximatively 2.3 effects\r\n");
}

TEST(TerminalOutput, AHugeClaimedSizeIsCappedAndADumbTerminalIsRefused) {
    const std::vector<std::string> run = {"--terminal", "--headless", "--virtual-clock", "--keys",
                                          "esc@0-",     "--data",     ZAX_DATA_DIR};
    {
        pty_program huge(65535, 65535, {"TERM=xterm"}, run);
        int status = 0;
        std::string output = huge.read_all(status);
        EXPECT_EQ(status, 51) << output.substr(output.size() > 400 ? output.size() - 400 : 0);
    }
    {
        pty_program dumb(80, 24, {"TERM=dumb"}, run);
        int status = 0;
        std::string output = dumb.read_all(status);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(output.find("\x1b["), std::string::npos) << output;
    }
}

// ---- the program under tmux ----

// A title frame from the still stretch of the title (its blur has reached
// radius 1 by tick 420 and the picture holds until the music's first
// pattern ends), taken by --shots under the simulated clock.
const rgb_image& title_shot() {
    static rgb_image shot = [] {
        fs::path dir = fs::temp_directory_path() / ("zax-term-shot-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::string command = "cd " + in_quotes(dir.string()) + " && echo 0 | " +
                              in_quotes(zaxamator_path()) + " --headless --virtual-clock --data " +
                              in_quotes(ZAX_DATA_DIR) + " --shots 600 --keys esc@601- > /dev/null";
        std::system(command.c_str());
        rgb_image image;
        read_png((dir / "shot-600.png").string(), image);
        fs::remove_all(dir);
        return image;
    }();
    return shot;
}

// The cells a terminal of cols x rows should show for the shot.
std::vector<terminal_cell> expected_cells(const terminal_layout& layout, bool true_colour) {
    const rgb_image& shot = title_shot();
    std::vector<uint32_t> words(screen_pixels);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(shot.rgb[3 * i]) << 16 | uint32_t(shot.rgb[3 * i + 1]) << 8 |
                   shot.rgb[3 * i + 2];
    std::vector<uint32_t> small(size_t(layout.w) * size_t(layout.h));
    area_scaler scaler;
    scaler.resize(layout.w, layout.h);
    scaler.scale(words.data(), small.data());
    std::vector<terminal_cell> cells;
    terminal_cells(layout, small.data(), true_colour, cells);
    return cells;
}

// How far the screen is from the expected cells, over the picture's cells
// (shifted by `dx` columns, to show the measure tells placement apart): the
// mean difference of a colour channel, and the share of half-cells off by
// more than 32 in some channel.
struct picture_error {
    double mean = 1e9, far_share = 1;
};
picture_error compare(const terminal_screen& screen, const terminal_layout& layout,
                      const std::vector<terminal_cell>& want, bool true_colour, int dx = 0) {
    auto rgb = [&](uint32_t v) { return true_colour ? v : palette_256_colour(int(v)); };
    double total = 0;
    int far = 0, count = 0;
    for (int row = layout.y / 2; row < (layout.y + layout.h) / 2; ++row)
        for (int col = layout.x + 1; col < layout.x + layout.w - 1; ++col) {
            const terminal_cell& c = want[size_t(row * layout.cols + col + dx)];
            for (auto [got, expected] : {std::pair{screen.top(col, row), rgb(c.top)},
                                         {screen.bottom(col, row), rgb(c.bottom)}}) {
                int worst = 0;
                for (int shift : {16, 8, 0}) {
                    int d = std::abs(int((got >> shift) & 0xFF) - int((expected >> shift) & 0xFF));
                    total += d;
                    worst = std::max(worst, d);
                }
                far += worst > 32;
                ++count;
            }
        }
    return {total / (3.0 * count), double(far) / count};
}

bool tmux_installed() { return access("/usr/bin/tmux", X_OK) == 0; }

// One tmux server of its own, with one pane of 200x60 running the program
// from a small script that keeps the terminal's settings before and after
// and the exit status; `options` after --terminal, `setup` shell lines first.
class tmux_show {
  public:
    explicit tmux_show(bool true_colour, const std::string& options = "--headless",
                       const std::string& setup = "", bool menu_through_pipe = false) {
        dir_ = fs::temp_directory_path() /
               ("zax-tmux-" + std::to_string(getpid()) + "-" + std::to_string(++count_));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "run.sh")
            << "trap true INT\n"  // the script outlives a Ctrl-C to the program
            << "cd " << in_quotes(dir_.string()) << "\n"
            << (true_colour ? "export COLORTERM=truecolor\n" : "unset COLORTERM\n") << setup
            << "stty -a > stty-before\n"
            << (menu_through_pipe ? "echo 0 | " : "") << in_quotes(zaxamator_path())
            << " --terminal " << options << " --data " << in_quotes(ZAX_DATA_DIR)
            // piped: its process id kept for the signals (a shell without
            // job control waits for its end, stops or not)
            << (menu_through_pipe ? " & echo $! > pid; wait $!" : "") << "\necho $? > status\n"
            << "stty -a > stty-after.part && mv stty-after.part stty-after\n"
            << "sleep 600\n";
        tmux("new-session -d -x 200 -y 60 -s show " +
             in_quotes("sh " + (dir_ / "run.sh").string()));
    }
    ~tmux_show() {
        tmux("kill-server");
        fs::remove_all(dir_);
    }
    std::string tmux(const std::string& args) const {
        // The server's socket in the test's own folder: gone with it.
        return command_output("env -u TMUX tmux -S " + in_quotes((dir_ / "tmux.sock").string()) +
                         " -f /dev/null " + args + " 2>/dev/null");
    }
    std::string capture(bool escapes) const {
        return tmux(std::string("capture-pane -p -t show") + (escapes ? " -e" : ""));
    }
    void keys(const std::string& keys) const { tmux("send-keys -t show " + keys); }
    // Waits up to `seconds` for the pane's plain text to hold `text`.
    bool wait_for_text(const std::string& text, int seconds) const {
        for (int i = 0; i < seconds * 10; ++i) {
            if (capture(false).find(text) != std::string::npos) return true;
            pause_ms(100);
        }
        return false;
    }
    // Waits up to `seconds` for the pane (with its colours) to differ from `before`.
    bool wait_for_change(const std::string& before, int seconds) const {
        for (int i = 0; i < seconds * 10; ++i) {
            if (capture(true) != before) return true;
            pause_ms(100);
        }
        return false;
    }
    // Waits up to `seconds` for the pane to stay the same for a whole second;
    // `still` is then what it shows.
    bool wait_until_still(std::string& still, int seconds) const {
        still = capture(true);
        for (int i = 0; i < seconds; ++i) {
            pause_ms(1000);
            std::string now = capture(true);
            if (now == still) return true;
            still = now;
        }
        return false;
    }
    bool wait_for_exit(int seconds) const {
        for (int i = 0; i < seconds * 10; ++i) {
            if (fs::exists(dir_ / "stty-after")) return true;
            pause_ms(100);
        }
        return fs::exists(dir_ / "stty-after");
    }
    std::string status() const { return slurp(dir_ / "status"); }
    std::string pid() const {
        std::string text = slurp(dir_ / "pid");
        return text.substr(0, text.find('\n'));
    }
    // Waits up to `seconds` for tmux to answer `args` with `answer`.
    bool wait_for_tmux(const std::string& args, const std::string& answer, int seconds) const {
        for (int i = 0; i < seconds * 10; ++i) {
            if (tmux(args) == answer) return true;
            pause_ms(100);
        }
        return false;
    }
    std::string stty_before() const { return slurp(dir_ / "stty-before"); }
    std::string stty_after() const { return slurp(dir_ / "stty-after"); }

    // Looks at the pane for up to `seconds` until it shows the title shot.
    picture_error watch_title(bool true_colour, int seconds) const {
        terminal_layout layout = layout_terminal(200, 60);
        std::vector<terminal_cell> want = expected_cells(layout, true_colour);
        picture_error best;
        for (int i = 0; i < seconds * 5; ++i) {
            terminal_screen screen(200, 60);
            screen.feed(capture(true));
            picture_error e = compare(screen, layout, want, true_colour);
            if (e.mean < best.mean) best = e;
            if (best.mean < 3.0 && best.far_share < 0.01) {
                // The same capture against the picture one column off is
                // far from it: the measure sees a misplaced picture.
                picture_error shifted = compare(screen, layout, want, true_colour, 1);
                std::printf(
                    "title in the pane: mean error %.2f, %.2f %% far off; one column "
                    "off: %.2f, %.2f %%\n",
                    best.mean, 100 * best.far_share, shifted.mean, 100 * shifted.far_share);
                EXPECT_GT(shifted.mean, 2 * best.mean + 1.0);
                break;
            }
            pause_ms(200);
        }
        return best;
    }

  private:
    static inline int count_ = 0;
    fs::path dir_;
};

void expect_terminal_restored(const tmux_show& show) {
    EXPECT_EQ(show.stty_after(), show.stty_before());
    EXPECT_EQ(show.tmux("display-message -p -t show '#{alternate_on} #{cursor_flag}'"), "0 1\n")
        << "want the main screen and a visible cursor";
    std::string text = show.capture(false);
    EXPECT_NE(text.find("Make Your Choice"), std::string::npos) << "the console's text is gone";
}

TEST(TerminalUnderTmux, ShowsTheTitleAndRestoresTheTerminalAfterEsc) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(title_shot().width, 320);
    tmux_show show(true);
    ASSERT_TRUE(show.wait_for_text("Make Your Choice", 30)) << show.capture(false);
    show.keys("0");
    picture_error e = show.watch_title(true, 30);
    EXPECT_LT(e.mean, 3.0);
    EXPECT_LT(e.far_share, 0.01);
    EXPECT_EQ(show.tmux("display-message -p -t show '#{alternate_on} #{cursor_flag}'"), "1 0\n");
    // One Esc ends the show, as a press in the window does: the terminal
    // reports no release, so the key stays down through every part to come.
    show.keys("Escape");
    ASSERT_TRUE(show.wait_for_exit(60));
    EXPECT_EQ(show.status(), "51\n");
    expect_terminal_restored(show);
    EXPECT_NE(show.capture(false).find("Vorn supplied you with approximatively 2.3 effects"),
              std::string::npos);
}

// Space holds the picture (nothing changes for a second), "." moves it one
// tick and holds again, and Esc ends even a paused show.  Every wait is for
// what the pane shows, never a fixed time: on a busy machine a key takes
// longer to reach the show and a picture longer to reach the pane.
TEST(TerminalUnderTmux, SpacePausesAndDotSteps) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    tmux_show show(true);
    ASSERT_TRUE(show.wait_for_text("Make Your Choice", 30)) << show.capture(false);
    const std::string menu = show.capture(true);
    show.keys("0");
    ASSERT_TRUE(show.wait_for_change(menu, 30)) << "the title never showed";
    show.keys("Space");
    std::string paused;
    ASSERT_TRUE(show.wait_until_still(paused, 30)) << "the picture never held still after Space";
    pause_ms(1000);
    EXPECT_EQ(show.capture(true), paused) << "the picture moved while paused";
    show.keys(".");
    EXPECT_TRUE(show.wait_for_change(paused, 30)) << "the step showed nothing new";
    std::string stepped;
    ASSERT_TRUE(show.wait_until_still(stepped, 30)) << "the picture moved on after one step";
    pause_ms(1000);
    EXPECT_EQ(show.capture(true), stepped) << "the picture moved after one step";
    show.keys("Escape");
    ASSERT_TRUE(show.wait_for_exit(30));
    EXPECT_EQ(show.status(), "51\n");
    expect_terminal_restored(show);
}

TEST(TerminalUnderTmux, ShowsTheTitleIn256ColoursAndRestoresTheTerminalAfterCtrlC) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(title_shot().width, 320);
    tmux_show show(false);
    ASSERT_TRUE(show.wait_for_text("Make Your Choice", 30)) << show.capture(false);
    show.keys("0");
    picture_error e = show.watch_title(false, 30);
    EXPECT_LT(e.mean, 3.0);
    EXPECT_LT(e.far_share, 0.01);
    show.keys("C-c");
    ASSERT_TRUE(show.wait_for_exit(60));
    EXPECT_EQ(show.status(), "130\n");  // ended by SIGINT
    expect_terminal_restored(show);
}

// Without a sound device (ALSA asked for a card there is none of) nothing
// is written over the picture: not the sound library's own lines, nor the
// program's, which is said under the menu as the picture starts and is
// still there on the main screen once the show is over.
TEST(TerminalUnderTmux, WithoutASoundDeviceNothingIsWrittenOverThePicture) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    tmux_show show(true, "", "export SDL_AUDIODRIVER=alsa ALSA_CARD=zax-no-such-card\n");
    ASSERT_TRUE(show.wait_for_text("Make Your Choice", 30)) << show.capture(false);
    show.keys("0");
    picture_error e = show.watch_title(true, 30);
    EXPECT_LT(e.mean, 3.0);
    // The title holds still for seconds: anything written over it stays.
    for (const char* stray : {"ALSA", "sound device", "zaxamator:"})
        EXPECT_EQ(show.capture(false).find(stray), std::string::npos) << stray;
    show.keys("Escape");
    ASSERT_TRUE(show.wait_for_exit(60));
    EXPECT_EQ(show.status(), "51\n");
    expect_terminal_restored(show);
    const std::string text = show.capture(false);
    const size_t menu = text.find("Make Your Choice"), said = text.find("zaxamator: no sound device");
    EXPECT_NE(said, std::string::npos) << text;
    EXPECT_GT(said, menu) << text;
    EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
}

// Stopped and continued (TSTP, CONT) with the menu answered through a pipe,
// as on the terminal: the shell's screen while stopped, the picture again
// after, and the main screen again once it ends.
TEST(TerminalUnderTmux, AStopAndAContinueWithTheMenuFromAPipeBringThePictureBack) {
    if (!tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    tmux_show show(true, "--headless", "", true);
    picture_error e = show.watch_title(true, 60);
    EXPECT_LT(e.mean, 3.0);
    const std::string pid = show.pid();
    ASSERT_FALSE(pid.empty());
    const std::string screen = "display-message -p -t show '#{alternate_on}'";
    ASSERT_EQ(std::system(("kill -TSTP " + pid).c_str()), 0);
    ASSERT_TRUE(show.wait_for_tmux(screen, "0\n", 30)) << "the picture stayed while stopped";
    ASSERT_EQ(std::system(("kill -CONT " + pid).c_str()), 0);
    ASSERT_TRUE(show.wait_for_tmux(screen, "1\n", 30)) << "the picture never came back";
    e = show.watch_title(true, 30);
    EXPECT_LT(e.mean, 3.0) << "the pane shows no title after the continue";
    // (The keys come from the pipe, which has ended: an interrupt ends it.)
    ASSERT_EQ(std::system(("kill -INT " + pid).c_str()), 0);
    ASSERT_TRUE(show.wait_for_exit(60));
    EXPECT_EQ(show.status(), "130\n");
    EXPECT_EQ(show.tmux(screen), "0\n");
}

}  // namespace
