// What a host without threads or without a terminal plugs into the stand-in
// PC (the browser's page does): the timer run from the program's waits, a
// text screen of its own, and the processor it models.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "control/tick_clock.h"
#include "pc/console.h"
#include "pc/host/clock.h"
#include "pc/host/console.h"
#include "pc/host/processor.h"
#include "pc/internal/devices.h"
#include "pc/internal/scheduler.h"
#include "pc/machine.h"
#include "support/test_machine.h"

namespace {

std::vector<int64_t> host_waits;  // what the timer asked the host for

void sleeping_host_wait(int64_t ns) {
    host_waits.push_back(ns);
    if (ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

class HostWait : public ::testing::Test {
  protected:
    void SetUp() override {
        host_waits.clear();
        timer_set_host_wait(sleeping_host_wait);
    }
    void TearDown() override {
        timer_shutdown();
        timer_set_host_wait(nullptr);
    }
    static void start(clock_kind kind) {
        timer_start(kind);
        tick_count = 0;
        timer_add_periodic(
            140000, [](void*) { tick_callback(); }, nullptr);
    }
};

TEST_F(HostWait, RealClockRunsItsEventsInTheWaitsAndSleepsInTheHost) {
    start(clock_kind::real);
    // No timer thread: while the program does not wait, no tick arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(tick_count.load(), 0);
    // The first wait catches up on every event already due, one at a time.
    wait_next_tick(0);
    EXPECT_EQ(tick_count.load(), 1);
    for (int32_t t = tick_count; t < 30; t = tick_count) wait_next_tick(t);
    EXPECT_EQ(tick_count.load(), 30);
    bool slept = false;
    for (int64_t ns : host_waits) {
        EXPECT_GE(ns, 0);
        EXPECT_LE(ns, 1'000'000'000 / 140 + 1) << "a sleep longer than one tick";
        slept = slept || ns > 0;
    }
    EXPECT_TRUE(slept) << "once caught up, the waits must sleep in the host";
}

TEST_F(HostWait, SimulatedClockGivesTheHostATurnAndKeepsItsTime) {
    start(clock_kind::simulated);
    for (int32_t t = 0; t < 10; ++t) wait_next_tick(t);
    EXPECT_EQ(tick_count.load(), 10);
    EXPECT_EQ(platform_ticks(), 10);
    EXPECT_EQ(host_waits, std::vector<int64_t>(10, 0));  // a turn before each event, no sleep
}

struct scripted_screen : console_screen {
    std::string text;
    std::string keys = "4";
    int clears = 0;
    void write(const char* t, size_t length) override { text.append(t, length); }
    int read_key() override {
        if (keys.empty()) return 27;
        int key = keys.front();
        keys.erase(0, 1);
        return key;
    }
    void clear() override { ++clears; }
};

TEST(ConsoleScreen, TakesTheTextGivesTheKeysAndClears) {
    console_reset();
    scripted_screen screen;
    console_set_screen(&screen);
    EXPECT_EQ(console_printf("mode %d\n", 13), 8);
    console_puts("Make Your Choice :");
    EXPECT_EQ(console_getch(), '4');
    EXPECT_EQ(console_getch(), 27);  // the viewer has gone: Esc
    console_clear();
    console_set_screen(nullptr);
    EXPECT_EQ(screen.text, "mode 13\nMake Your Choice :\n");
    EXPECT_EQ(screen.clears, 1);
}

TEST(Processor, ReportsMmxAsTheHostModelsIt) {
    constexpr uint32_t mmx = 1u << 23;
    const cpuid_result before = cpuid(1);
    for (bool on : {false, true}) {
        processor_model_mmx(on);
        cpuid_result r = cpuid(1);
        EXPECT_EQ((r.edx & mmx) != 0, on);
        EXPECT_EQ(r.edx & ~mmx, before.edx & ~mmx) << "only the MMX bit changes";
        EXPECT_EQ(r.eax, before.eax);
    }
    processor_model_mmx((before.edx & mmx) != 0);
}

}  // namespace
