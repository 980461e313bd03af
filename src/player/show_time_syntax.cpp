// The time syntax the viewer writes and reads: see player/show_clock.h.
// Seconds "83.5", minutes and seconds "m:ss" or "m:ss.cc", ticks "11690t";
// read exactly (no floating point), written in hundredths.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "player/show_clock.h"
#include "player/player_internal.h"

// Digits only: no sign, no space, nothing after.
// Digits only: no sign ("-0" is no time, as "-1" is none).
bool parse_show_count(std::string_view text, int64_t& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

namespace {

// Digits with an optional fraction: a value in hundred-thousandths, exact.
bool parse_decimal(std::string_view text, int64_t& scaled) {
    constexpr int fraction_digits = 5;
    size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    if (whole.empty() && fraction.empty()) return false;
    if (dot != std::string_view::npos && fraction.empty()) return false;
    if (fraction.size() > fraction_digits) return false;
    int64_t w = 0, f = 0;
    if (!whole.empty() && (!parse_show_count(whole, w) || w > 1'000'000'000)) return false;
    if (!fraction.empty() && !parse_show_count(fraction, f)) return false;
    for (size_t i = fraction.size(); i < fraction_digits; ++i) f *= 10;
    scaled = w * 100000 + f;
    return true;
}

}  // namespace

bool parse_show_time(std::string_view text, int64_t& ticks) {
    constexpr int64_t largest = int64_t(1) << 40;
    if (text.empty()) return false;
    if (text.back() == 't') {
        int64_t value = 0;
        if (!parse_show_count(text.substr(0, text.size() - 1), value) || value > largest)
            return false;
        ticks = value;
        return true;
    }
    int64_t minutes = 0;
    std::string_view seconds = text;
    if (size_t colon = text.find(':'); colon != std::string_view::npos) {
        if (!parse_show_count(text.substr(0, colon), minutes) || minutes > 1'000'000) return false;
        seconds = text.substr(colon + 1);
        // m:ss: two digits of seconds, below 60.
        size_t digits = seconds.find('.');
        if ((digits == std::string_view::npos ? seconds.size() : digits) != 2) return false;
    }
    int64_t scaled = 0;  // seconds in hundred-thousandths
    if (!parse_decimal(seconds, scaled)) return false;
    if (text.find(':') != std::string_view::npos && scaled >= 60 * 100000) return false;
    scaled += minutes * 60 * 100000;
    // Whole ticks: the tick the time falls in.
    ticks = scaled * show_ticks_per_second / 100000;
    return ticks <= largest;
}

std::string format_show_time(int64_t ticks) {
    if (ticks < 0) ticks = 0;
    int64_t hundredths = ticks * 100 / show_ticks_per_second;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", (long long)(hundredths / 6000),
                  (long long)(hundredths / 100 % 60), (long long)(hundredths % 100));
    return text;
}

namespace {

// m:ss and `digits` places of the fraction, from a count of 10^-digits s.
std::string time_in_units(int64_t units, int digits) {
    const int64_t per_second = digits == 2 ? 100 : 1000;
    char text[40];
    std::snprintf(text, sizeof text, "%lld:%02lld.%0*lld", (long long)(units / (60 * per_second)),
                  (long long)(units / per_second % 60), digits, (long long)(units % per_second));
    return text;
}

}  // namespace

std::string exact_show_time(int64_t ticks) {
    if (ticks < 0) ticks = 0;
    // The first hundredth at or after the tick's start, if it is before the next.
    const int64_t hundredth = (ticks * 100 + show_ticks_per_second - 1) / show_ticks_per_second;
    if (hundredth * show_ticks_per_second / 100 == ticks) return time_in_units(hundredth, 2);
    const int64_t thousandth = (ticks * 1000 + show_ticks_per_second - 1) / show_ticks_per_second;
    return time_in_units(thousandth, 3);
}

std::string show_speed_list() {
    std::string list;
    const size_t count = std::size(show_speed_names);
    for (size_t i = 0; i < count; ++i)
        list += std::string(i == 0 ? "" : i + 1 == count ? " or " : ", ") + show_speed_names[i];
    return list;
}
