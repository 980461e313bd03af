// The tick clock, the timer hook on INT 1Ch, the keyboard latch and the two clocks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "control/tick_clock.h"
#include "pc/host/clock.h"
#include "pc/host/keyboard.h"
#include "pc/internal/devices.h"
#include "pc/internal/scheduler.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/timer.h"
#include "support/test_machine.h"

namespace {

int bios_handler_calls = 0;
void counting_bios_handler() {
    ++bios_handler_calls;
    port_out8(0x20, 0x20);  // the BIOS ends the interrupt itself
}

class TickClock : public ::testing::Test {
  protected:
    void SetUp() override { start_test_machine(); }
    void TearDown() override { stop_test_machine(); }
};

TEST_F(TickClock, HookCountsEveryCallAndChainsOneInEight) {
    dpmi_set_pm_vector(0x1C, {counting_bios_handler, 0x08});
    bios_handler_calls = 0;
    install_tick_hook();
    EXPECT_EQ(previous_tick_handler.offset, &counting_bios_handler);
    EXPECT_EQ(dpmi_get_pm_vector(0x1C).offset, &tick_hook);
    EXPECT_EQ(pit_channel0_divisor(), 8522u);
    EXPECT_EQ(pit_channel0_mode(), 2);

    uint64_t eoi_before = pic_end_of_interrupt_count();
    for (int call = 1; call <= 24; ++call) {
        dpmi_get_pm_vector(0x1C).offset();  // the user tick arrives
        EXPECT_EQ(tick_count.load(), call);
        EXPECT_EQ(bios_handler_calls, call / 8) << "after call " << call;
        EXPECT_EQ(tick_accumulator, (call % 8) * 8522) << "after call " << call;
    }
    // Every interrupt is acknowledged exactly once: 21 by the hook, 3 by the BIOS.
    EXPECT_EQ(pic_end_of_interrupt_count() - eoi_before, 24u);
}

TEST_F(TickClock, WaitReturnsOnAnyDifference) {
    tick_count = 50;
    wait_next_tick(49);  // already differs: no tick may pass
    EXPECT_EQ(tick_count.load(), 50);
    EXPECT_EQ(platform_ticks(), 0);
    tick_count = 10;
    wait_next_tick(50);  // rewound below t: returns at once too
    EXPECT_EQ(tick_count.load(), 10);
    wait_next_tick(10);  // waits for exactly one tick of the simulated clock
    EXPECT_EQ(tick_count.load(), 11);
    EXPECT_EQ(platform_ticks(), 1);
}

TEST_F(TickClock, SimulatedClockAddsTheBiosTickWhenModelled) {
    install_tick_hook();
    timer_model_bios_tick(true);
    while (platform_ticks() < 1400) {  // ten simulated seconds
        int32_t t = tick_count;
        wait_next_tick(t);
    }
    // 1400 ticks of the kit's 140 Hz plus 182 user ticks at 18.2065 Hz.
    EXPECT_EQ(tick_count.load(), 1400 + 182);
    timer_model_bios_tick(false);
}

TEST_F(TickClock, EscapeFollowsTheLastScanCode) {
    EXPECT_FALSE(escape_pressed());
    keyboard_scan_code(scan_escape);
    EXPECT_TRUE(escape_pressed());
    EXPECT_TRUE(escape_pressed());  // reading takes nothing away
    keyboard_scan_code(0x1E);       // 'A' pressed while Esc is held: the port shows A
    EXPECT_FALSE(escape_pressed());
    keyboard_scan_code(scan_escape);
    keyboard_scan_code(scan_escape_break);
    EXPECT_FALSE(escape_pressed());
}

TEST_F(TickClock, ScriptedEscapeFollowsPlatformTicks) {
    ASSERT_EQ(keyboard_set_script("esc@2,esc@5-7,esc@9-"), "");
    bool expected[] = {false, false, true,  false, false, true,
                       true,  false, false, true,  true,  true};
    for (int tick = 0; tick < 12; ++tick) {
        EXPECT_EQ(escape_pressed(), expected[tick]) << "at tick " << tick;
        int32_t t = tick_count;
        wait_next_tick(t);
    }
}

TEST(KeyScript, RejectsMalformedSpecs) {
    for (const char* bad :
         {"", "esc", "esc@", "esc@x", "enter@3", "esc@5-5", "esc@5-2", "esc@-3", "esc@1,"})
        EXPECT_NE(keyboard_set_script(bad), "") << bad;
    EXPECT_EQ(keyboard_set_script("esc@0-"), "");
    keyboard_reset();
}

// Whether the clock asked the host to sleep while ticks it owed were due.
std::atomic<bool> catching_up{false}, slept_while_due{false};
void recording_host_wait(int64_t ns) {
    if (ns <= 0) return;
    if (catching_up) slept_while_due = true;
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

// The real clock's promise, in a form a busy machine cannot break: event k of
// the 1/140 s schedule never runs before it is due, and every event that is
// due runs, one after another without a sleep, however late the waiting
// thread comes back.  What the waits cost the processor is measured by the
// benchmarks (real_clock_wait_share).
TEST(RealClock, RunsEveryDueTickAndNoneEarly) {
    constexpr double period_ns = 1e9 / 140;
    timer_set_host_wait(recording_host_wait);
    timer_start(clock_kind::real);
    tick_count = 0;
    int64_t before_add = timer_now_ns();
    timer_add_periodic(
        140000, [](void*) { tick_callback(); }, nullptr);
    int64_t after_add = timer_now_ns();
    int32_t first = tick_count;
    // Ticks never come early: the count read after a tick is at most the
    // number due by the moment of reading.
    auto no_tick_early = [&] {
        int32_t counted = tick_count - first;
        int64_t since_add = timer_now_ns() - before_add;
        EXPECT_LE(double(counted), (double(since_add) + 0.5) / period_ns)
            << "a tick ran before it was due, " << since_add << " ns after the start";
        return counted;
    };
    for (int32_t t = first; timer_now_ns() - after_add < 2'000'000'000; t = tick_count) {
        wait_next_tick(t);
        no_tick_early();
    }
    // A thread that does not wait for a while (descheduled, or busy drawing)
    // finds every tick due meanwhile run at once, in its next waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto due = int32_t(double(timer_now_ns() - after_add) / period_ns);
    catching_up = true;
    while (tick_count - first < due) wait_next_tick(tick_count);
    catching_up = false;
    int32_t counted = no_tick_early();
    timer_shutdown();
    timer_set_host_wait(nullptr);
    EXPECT_GE(counted, due);
    EXPECT_FALSE(slept_while_due) << "the clock slept while ticks were due";
    EXPECT_GE(due, 300) << "over two seconds of the schedule";
}

// Each event of the catch-up below takes a while, as the sound's mixing does.
std::atomic<int64_t> event_cost_ns{0};
std::chrono::steady_clock::time_point first_costly_event{};
void costly_tick(void*) {
    const auto began = std::chrono::steady_clock::now();
    if (event_cost_ns > 0 && first_costly_event == std::chrono::steady_clock::time_point{})
        first_costly_event = began;
    while (std::chrono::steady_clock::now() - began < std::chrono::nanoseconds(event_cost_ns.load())) {
    }
    tick_callback();
}

// The viewer's clock parked on the simulated clock while keyframes are made,
// then brought up to the time they took: the catch-up's events take wall
// time of their own.  A host that kept up with its clock counts it, the
// clock going on as if it had run through (a page at 4x lost a millisecond a
// piece, and its music went ahead of the picture); one whose events were
// well behind when it parked (a busy page) does not, or its clock would run
// away from what it can draw.  A host without a timer thread, as a page.
TEST(RealClock, ACatchUpsOwnTimeCountsOnlyWhereTheHostKeptUp) {
    using steady = std::chrono::steady_clock;
    constexpr double speed = 2, tick_ns = 1e9 / 140;
    timer_set_host_wait(recording_host_wait);
    timer_start(clock_kind::real);
    timer_set_speed(speed);
    tick_count = 0;
    timer_add_periodic(140000, costly_tick, nullptr);
    for (const bool kept_up : {true, false}) {
        SCOPED_TRACE(kept_up ? "kept up" : "behind");
        // Parked with the events within a tick of the clock (again, should
        // the machine have put this thread aside there), or 300 ms behind it.
        for (int tries = 0;; ++tries) {
            ASSERT_LT(tries, 1000) << "never parked in step";
            if (kept_up) wait_next_tick(tick_count);
            while (!kept_up && timer_now_ns() - timer_grid_ns() < 300'000'000) {
            }
            timer_pace(clock_kind::simulated);
            if (!kept_up || timer_now_ns() - timer_grid_ns() <= 2 * tick_ns) break;
            timer_pace(clock_kind::real);
        }
        const int64_t target = timer_now_ns() + int64_t(4 * tick_ns);
        first_costly_event = {};
        event_cost_ns = 1'000'000;
        timer_advance_to(target);
        event_cost_ns = 0;
        const auto before = steady::now();
        timer_pace(clock_kind::real);
        const int64_t now = timer_now_ns();
        const auto after = steady::now();
        ASSERT_NE(first_costly_event, steady::time_point{});
        const auto ns = [](steady::duration d) { return double(std::chrono::nanoseconds(d).count()); };
        if (kept_up)
            EXPECT_GE(double(now - target), ns(before - first_costly_event) * speed - 1);
        else
            EXPECT_LE(double(now - target), ns(after - before) * speed + 1);
    }
    timer_shutdown();
    timer_set_host_wait(nullptr);
}

// The thread an event ran on, as the system numbers it (Linux's
// /proc/thread-self; empty where there is none).
std::string system_thread() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/thread-self", error).filename().string();
}

std::set<std::string> ran_on;  // written by the handler, under the interrupt lock

// The viewer's keyframes take the show to the simulated clock and back many
// times a second.  The timer's thread waits parked meanwhile, runs no event
// of the simulated clock's, and comes back the same thread: one stopped and
// started at each (a join that waits for it to be scheduled, a new thread
// the system knows nothing of) cost a busy machine's viewer its ticks.
TEST(RealClock, GoingToTheSimulatedClockAndBackKeepsTheTimerThread) {
    if (system_thread().empty()) GTEST_SKIP() << "no /proc/thread-self here";
    const std::string show_thread = system_thread();
    timer_start(clock_kind::real);
    tick_count = 0;
    timer_add_periodic(
        140000,
        [](void*) {
            ran_on.insert(system_thread());
            tick_callback();
        },
        nullptr);
    for (int round = 0; round < 5; ++round) {
        wait_next_tick(tick_count);
        timer_pace(clock_kind::simulated);
        interrupts_disable();
        ran_on.erase(show_thread);
        const std::set<std::string> real_threads = ran_on;
        interrupts_enable();
        // Three ticks on the simulated clock, each run here.
        const int32_t at = tick_count;
        timer_advance_to(timer_now_ns() + 3'000'000'000 / 140 + 1);
        EXPECT_GE(tick_count - at, 3);
        interrupts_disable();
        EXPECT_TRUE(ran_on.count(show_thread)) << "round " << round;
        ran_on.erase(show_thread);
        EXPECT_EQ(ran_on, real_threads) << "an event ran elsewhere on the simulated clock";
        interrupts_enable();
        timer_pace(clock_kind::real);
    }
    wait_next_tick(tick_count);
    timer_shutdown();
    ran_on.erase(show_thread);
    EXPECT_EQ(ran_on.size(), 1u) << "the real clock's events ran on " << ran_on.size()
                                 << " threads";
}

// How long the show's thread took to run again after the timer's thread
// fired the tick that ended its wait (what the system's scheduler kept it
// waiting): told once for each wait that slept, never more than that wait
// lasted; a wait that found its tick already come tells nothing.  (A round
// whose tick came before its wait began, the thread put aside between the
// two, sleeps in no wait and tells nothing: it is not counted.)
TEST(RealClock, TellsOnceHowLongTheThreadTookToWakeToItsTick) {
    timer_start(clock_kind::real);
    tick_count = 0;
    timer_add_periodic(
        140000, [](void*) { tick_callback(); }, nullptr);
    timer_wake_delay_ns();  // whatever the start left
    int told = 0;
    for (int round = 0; round < 1000 && told < 5; ++round) {
        const int32_t t = tick_count;
        const auto before = std::chrono::steady_clock::now();
        wait_next_tick(t);
        const int64_t waited = (std::chrono::steady_clock::now() - before).count();
        const int64_t delay = timer_wake_delay_ns();
        if (delay >= 0) {
            ++told;
            EXPECT_LE(delay, waited) << "round " << round;
        }
        EXPECT_EQ(timer_wake_delay_ns(), -1) << "told twice";
        timer_idle(tick_count, t);  // the tick has come already: no sleep
        EXPECT_EQ(timer_wake_delay_ns(), -1) << "a wait that did not sleep";
    }
    timer_shutdown();
    EXPECT_EQ(told, 5);
}

}  // namespace
