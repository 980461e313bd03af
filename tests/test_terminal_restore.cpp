// The terminal the program was started from is left as it was on every way
// out: a closed pipe, every signal that ends it, a stop (Ctrl-Z) and a
// continue.  The program runs as a foreground job on a terminal of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- the terminal ----

// The program at the menu on a terminal of its own, run as a shell runs a
// foreground job: a session leader stands in for the shell, the program is
// a process group of its own in the foreground (so Ctrl-Z can stop it).
struct terminal_run {
    int master = -1;
    int slave = -1;  // kept open to read the terminal's settings
    pid_t shell = -1;
    pid_t program = -1;

    // Starts the program; its standard output goes to out_fd (or the
    // terminal).  The stand-in shell keeps no copy of keep_out_of_shell.
    std::string seen;  // what the program wrote to the terminal so far

    void start(int out_fd, int keep_out_of_shell = -1, bool picture = false) {
        std::string zax = ZAX_BINARY_DIR "/zaxamator";
        std::vector<std::string> args = {zax,      "--headless", "--virtual-clock", "--keys",
                                         "esc@0-", "--data",     ZAX_DATA_DIR};
        // The picture in the terminal, under the real clock so that it lasts.
        if (picture) args = {zax, "--terminal", "--headless", "--data", ZAX_DATA_DIR};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int report[2];
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
        shell = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(shell, 0);
        if (shell == 0) {
            if (keep_out_of_shell >= 0) close(keep_out_of_shell);
            pid_t job = fork();
            if (job == 0) {
                setpgid(0, 0);
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(STDIN_FILENO, getpid());
                signal(SIGTTOU, SIG_DFL);
                if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
                execv(argv[0], argv.data());
                _exit(127);
            }
            setpgid(job, job);
            (void)!write(report[1], &job, sizeof job);
            int status = 0;
            while (waitpid(job, &status, 0) < 0 && errno == EINTR) {}
            _exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
        }
        close(report[1]);
        ASSERT_EQ(read(report[0], &program, sizeof program), ssize_t(sizeof program));
        close(report[0]);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
    }
    termios settings() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    bool is_raw() const { return (settings().c_lflag & (ICANON | ECHO)) == 0; }
    bool is_cooked() const { return (settings().c_lflag & (ICANON | ECHO)) == (ICANON | ECHO); }
    // Waits up to 30 s for the terminal to be raw (or not).
    bool wait_raw(bool raw) {
        for (int i = 0; i < 3000; ++i) {
            if (raw ? is_raw() : is_cooked()) return true;
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void drain() {
        char text[4096];
        pollfd p{master, POLLIN, 0};
        for (ssize_t n; poll(&p, 1, 0) > 0 && (n = read(master, text, sizeof text)) > 0;)
            seen.append(text, size_t(n));
    }
    // Waits up to 30 s for the program to have written `text`.
    bool wait_for(const std::string& text) {
        for (int i = 0; i < 3000 && seen.find(text) == std::string::npos; ++i) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return seen.find(text) != std::string::npos;
    }
    bool is_stopped() const {
        std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        size_t close_paren = text.rfind(')');
        return close_paren != std::string::npos && text.size() > close_paren + 2 &&
               text[close_paren + 2] == 'T';
    }
    void type(const char* keys) { (void)!write(master, keys, std::strlen(keys)); }
    // The program's exit status (128 + signal when a signal ended it).
    int finish() {
        int status = 0;
        while (waitpid(shell, &status, 0) < 0 && errno == EINTR) {}
        drain();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~terminal_run() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

TEST(TerminalRestore, AClosedPipeOnStandardOutputLeavesTheTerminalRestored) {
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    terminal_run run;
    run.start(out[1], out[0]);
    close(out[1]);
    ASSERT_TRUE(run.wait_raw(true));  // at the menu
    close(out[0]);                    // the reader quits, as `| head` does
    run.type("0");                    // the next line written raises SIGPIPE
    EXPECT_EQ(run.finish(), 128 + SIGPIPE);
    EXPECT_TRUE(run.is_cooked());
}

// Every signal that ends the program by default leaves the terminal as it
// was: cooked, on the main screen, the cursor shown.
TEST(TerminalRestore, EverySignalThatEndsTheProgramLeavesTheTerminalAsItWas) {
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        terminal_run at_menu;
        at_menu.start(-1);
        ASSERT_TRUE(at_menu.wait_raw(true));
        kill(at_menu.program, sig);
        EXPECT_EQ(at_menu.finish(), 128 + sig);
        EXPECT_TRUE(at_menu.is_cooked());

        terminal_run picture;
        picture.start(-1, -1, true);
        ASSERT_TRUE(picture.wait_raw(true));
        picture.type("0");
        ASSERT_TRUE(picture.wait_for("\x1b[?1049h"));  // on the alternate screen
        kill(picture.program, sig);
        EXPECT_EQ(picture.finish(), 128 + sig);
        EXPECT_TRUE(picture.is_cooked());
        size_t entered = picture.seen.rfind("\x1b[?1049h");
        size_t left = picture.seen.rfind("\x1b[?1049l");
        EXPECT_TRUE(left != std::string::npos && left > entered) << "still on the alternate screen";
        EXPECT_GT(picture.seen.rfind("\x1b[?25h"), entered) << "the cursor is still hidden";
    }
}
TEST(TerminalRestore, StoppedAtTheMenuAndContinuedTheTerminalIsRawAgain) {
    terminal_run run;
    run.start(-1);
    ASSERT_TRUE(run.wait_raw(true));
    run.type("\x1a");  // Ctrl-Z
    for (int i = 0; i < 3000 && !run.is_stopped(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(run.is_stopped());
    EXPECT_TRUE(run.is_cooked());  // the shell gets its terminal back
    kill(run.program, SIGCONT);    // fg
    EXPECT_TRUE(run.wait_raw(true));
    run.type("\x1b");  // one key, no Enter: Esc at the menu
    EXPECT_EQ(run.finish(), 3);
}

}  // namespace
