// The show's times as the viewer writes them (--start, --end, the page's
// address, the messages) and the --keys script's time controls: what is
// read, what is refused, and every tick written as a time read back as
// itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "control/demo_sequence.h"
#include "pc/host/keyboard.h"
#include "player/show_clock.h"

namespace {

TEST(ShowTime, ParsesEveryFormAndRefusesTheRest) {
    struct case_t {
        const char* text;
        int64_t ticks;  // -1: refused
    } cases[] = {{"83.5", 11690}, {"1:23.50", 11690}, {"1:23.5", 11690}, {"11690t", 11690},
                 {"0", 0},        {"0t", 0},          {"0:00", 0},       {"3:02.14", 25499},
                 {".5", 70},      {"1:05", 9100},     {"10:00", 84000},  {"0.0071", 0},
                 {"", -1},        {"-1", -1},         {"1:5", -1},       {"1:60", -1},
                 {"abc", -1},     {"1.2.3", -1},      {"t", -1},         {"83.", -1},
                 {"1:23:45", -1}, {"12t5", -1},       {"1e3", -1},       {" 5", -1},
                 {"-5t", -1},     {":30", -1},        {"1:-5", -1},      {"0.123456", -1},
                 {"-0", -1},      {"-0t", -1},        {"-0:05", -1},     {"0:-0", -1},
                 {"1.-0", -1},    {"+5", -1}};
    for (const case_t& c : cases) {
        int64_t ticks = -7;
        bool ok = parse_show_time(c.text, ticks);
        EXPECT_EQ(ok, c.ticks >= 0) << c.text;
        if (ok) {
            EXPECT_EQ(ticks, c.ticks) << c.text;
        }
    }
    EXPECT_EQ(format_show_time(11690), "1:23.50");
    EXPECT_EQ(format_show_time(0), "0:00.00");
    EXPECT_EQ(format_show_time(25499), "3:02.13");
}

// Links and messages name every tick of the show in a time that is read
// back as that tick: hundredths where one falls in the tick, else thousandths.
TEST(ShowTime, EveryTickIsWrittenAsATimeReadBackAsItself) {
    int in_thousandths = 0;
    for (int64_t tick = 0; tick <= demo_last_frame() + 140; ++tick) {
        const std::string text = exact_show_time(tick);
        int64_t back = -1;
        ASSERT_TRUE(parse_show_time(text, back)) << text;
        ASSERT_EQ(back, tick) << text;
        ASSERT_EQ(text.find('t'), std::string::npos) << text;
        in_thousandths += text.size() - text.find('.') == 4;
    }
    EXPECT_GT(in_thousandths, 0);
    EXPECT_EQ(exact_show_time(0), "0:00.00");
    EXPECT_EQ(exact_show_time(908), "0:06.49");   // 6.4857 s to 6.4929 s
    EXPECT_EQ(exact_show_time(909), "0:06.493");  // 6.4929 s to 6.5 s: no hundredth
    EXPECT_EQ(exact_show_time(25500), "3:02.143");
}

TEST(ShowTime, ScriptedTimeControlsAreCheckedAsTheyAreRead) {
    for (const char* good : {"pause@5", "resume@9,step@9", "speed@3=0.25", "seek@100=1:23",
                             "seek@0=11690t,esc@4-", "speed@1=4", "speed@2=-1,speed@9=-0.25"})
        EXPECT_EQ(show_set_key_script(good), "") << good;
    for (const char* bad : {"pause@", "pause@5=3", "seek@5", "seek@5=", "seek@5=1:99", "speed@5=3",
                            "speed@5", "step@x", "seek@-1=5", "speed@5=-3", "speed@5=--1",
                            "speed@5=-", "speed@5=-0", "speed@5=+1", "speed@5=- 1"})
        EXPECT_NE(show_set_key_script(bad), "") << bad;
    show_reset();
    keyboard_reset();
}

// Every speed the viewer has, either way: the script's speed is the
// request's, negated backwards; a wrong one names the speeds there are.
TEST(ShowTime, ScriptedSpeedsGoBothWays) {
    for (size_t i = 0; i < std::size(show_speeds); ++i) {
        for (const char* sign : {"", "-"}) {
            const std::string item = std::string("speed@7=") + sign + show_speed_names[i];
            show_control_event event;
            std::string error = "unset";
            ASSERT_TRUE(parse_show_control(item, event, error)) << item;
            EXPECT_EQ(error, "") << item;
            EXPECT_EQ(event.request.kind, show_request::speed) << item;
            EXPECT_EQ(event.tick, 7) << item;
            EXPECT_EQ(event.request.times, *sign ? -show_speeds[i] : show_speeds[i]) << item;
        }
    }
    show_control_event event;
    std::string error;
    ASSERT_TRUE(parse_show_control("speed@7=-3", event, error));
    EXPECT_NE(error.find("0.25, 0.5, 1, 2 or 4"), std::string::npos) << error;
    EXPECT_NE(error.find("backwards"), std::string::npos) << error;
}

}  // namespace
