// The option table and its parser: the command line on Linux and Windows and
// the page's address settings, and every place that lists the options
// (--help, the manual page, the README) agreeing with the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/options.h"
#include "viewer/time_keys.h"
#include "support/program_run.h"
#include "support/shell_script.h"

namespace {

// Parses a space-separated command line as `host` takes it.
std::string parse(option_host host, const std::string& line, host_options& options) {
    std::vector<std::string> words{"zaxamator"};
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    return parse_options(int(argv.size()), argv.data(), options, host);
}

std::set<std::string> table_names(unsigned hosts) {
    std::set<std::string> names;
    for (const option_entry& entry : option_table())
        if (entry.hosts & hosts) names.insert(entry.name);
    return names;
}

// The names in the first column of the README's table under `heading`
// (`--name ARG` or `name=VALUE`, several to a cell).
std::set<std::string> readme_names(const std::string& heading) {
    std::string readme = slurp(ZAX_SOURCE_DIR "/README.md");
    size_t at = readme.find(heading);
    EXPECT_NE(at, std::string::npos) << heading;
    at = readme.find("\n|", at);
    std::set<std::string> names;
    std::istringstream table(readme.substr(at + 1));
    for (std::string row; std::getline(table, row) && row.rfind('|', 0) == 0;) {
        std::string cell = row.substr(1, row.find('|', 1) - 1);
        for (size_t tick = cell.find('`'); tick != std::string::npos;) {
            size_t end = cell.find('`', tick + 1);
            std::string name = cell.substr(tick + 1, end - tick - 1);
            if (name.rfind("--", 0) == 0) name.erase(0, 2);
            name = name.substr(0, name.find_first_of(" ="));
            names.insert(name);
            tick = cell.find('`', end + 1);
        }
    }
    return names;
}

}  // namespace

TEST(Options, TheHostsTakeTheirOptionsAndRefuseTheRest) {
    struct parse_case {
        option_host host;
        const char* line;
        const char* error;  // a part of the message, "" when accepted
    };
    const parse_case cases[] = {
        {on_linux, "--data=d --headless --virtual-clock --shots 0,700 --frame-log f", ""},
        {on_linux, "--capture x.mp4 --capture-quality small", ""},
        {on_linux, "--bogus", "unknown option \"--bogus\""},
        {on_linux, "headless", "unknown option \"headless\""},
        {on_linux, "--keys", "option --keys needs a value"},
        {on_linux, "--data=", "option --data needs a value"},
        {on_linux, "--headless=1", "option --headless takes no value"},
        {on_linux, "--keys enter@3", "--keys: key \"enter@3\" is not of the form"},
        {on_linux, "--shots 1,,2", "--shots takes ticks"},
        {on_linux, "--shots -5", "--shots takes ticks"},
        {on_linux, "--capture-quality best", "--capture-quality is fast, small, share or lossless"},
        {on_linux, "--capture x.gif --capture-quality share", ""},
        {on_linux, "--capture x.gif --capture-size 400p", "5/6 as wide as tall"},
        {on_linux, "--capture-quality small", "option --capture-quality is for a recording"},
        // The monitor's look in a recording: a picture of 1080 rows or more
        // (the frame's rows alone are not enough where the picture is narrower).
        {on_linux, "--look crt --capture x.mp4 --capture-size 1080p", ""},
        {on_linux, "--look crt --capture x.mkv --capture-size 1200p --capture-quality lossless",
         ""},
        {on_linux, "--look crt --capture x.webm --capture-size 2160p", ""},
        {on_linux, "--look crt --capture x.mp4 --capture-size 1920x1080", ""},
        {on_linux, "--look crt --capture x.mp4", "needs a recording of 1080p or more"},
        {on_linux, "--look crt --capture x.mp4 --capture-size 400p", "(this one's is 640x400)"},
        {on_linux, "--look crt --capture x.mp4 --capture-size 1438x1078", "1080p or more"},
        {on_linux, "--look crt --capture x.mp4 --capture-size 1000x1080", "1000x750"},
        {on_linux, "--look crt --capture x.gif", "1080p or more"},
        {on_linux, "--look sharp --capture x.mp4", ""},
        // A recording follows the viewer's speed and way; a pause, a step or
        // a seek it refuses (a clip is --start, --end and --speed); Esc is the show's.
        {on_linux, "--keys speed@100=4,speed@200=-0.5 --capture c.mkv", ""},
        {on_linux, "--capture c.mkv --keys esc@9,seek@5=1:00", "--keys \"seek@5=1:00\": a recording follows speed"},
        {on_linux, "--capture c.mkv --keys speed@2=2,pause@3", "use --start, --end and --speed"},
        {on_linux, "--capture c.mkv --keys esc@9,step@3", "\"step@3\""},
        {on_linux, "--capture c.mkv --keys esc@9-20,esc@30-", ""},
        // --speed: the key script's speeds, either way; backwards from --start down to --end.
        {on_linux, "--speed 0.5 --capture c.mkv --start 1:20 --end 1:25", ""},
        {on_linux, "--speed -0.25 --start 1:30 --end 1:20", ""},
        {on_linux, "--speed -4 --start 1:30", ""},
        {on_windows, "--speed=4", ""},
        {on_linux, "--speed 3", "--speed is one of -4 -2 -1 -0.5 -0.25 0.25 0.5 1 2 4, not \"3\""},
        {on_linux, "--speed 0.50", "not \"0.50\""},
        {on_linux, "--speed --4", "not \"--4\""},
        {on_linux, "--speed", "option --speed needs a value"},
        {on_linux, "--speed -1", "--speed -1 plays the show backwards from --start: give --start"},
        {on_linux, "--speed -2 --start 1:20 --end 1:30",
         "--end 1:30.00 comes after --start 1:20.00: --speed -2 plays backwards"},
        {on_linux, "--speed 2 --start 1:30 --end 1:20", "--end 1:20.00 comes before --start"},
        {on_page, "--speed=2", "option --speed is not available in the page"},
        {on_linux, "--frame-log f --keys speed@100=4,seek@200=0", ""},
        {on_linux, "--no-mmx", "option --no-mmx is not available on Linux"},
        {on_linux, "--key 0", "option --key is not available on Linux"},
        {on_windows, "--terminal", "option --terminal is not available on Windows"},
        {on_windows, "--capture x.mp4 --fullscreen", ""},
        {on_linux, "--terminal", ""},
        // The page: its settings arrive as --name or --name=value.
        {on_page, "--virtual-clock --key=0 --frame-log --keys=esc@5- --no-mmx --bios-tick", ""},
        {on_page, "--key=esc", ""},
        {on_page, "--key=9", "--key is 0, 1, 2, 4 or esc, not \"9\""},
        {on_page, "--key=0abc", "--key is 0, 1, 2, 4 or esc, not \"0abc\""},
        {on_page, "--key=", "option --key needs a value"},
        {on_page, "--key", "option --key needs a value"},
        {on_page, "--keys=", "option --keys needs a value"},
        {on_page, "--keys=garbage", "--keys: key \"garbage\" is not of the form"},
        {on_page, "--frame-log=x", "option --frame-log takes no value"},
        {on_page, "--virtual-clok", "unknown option \"--virtual-clok\""},
        {on_page, "--look=crt", ""},
        {on_page, "--look=tv", "--look is sharp or crt, not \"tv\""},
        {on_page, "--capture=x.mp4", "option --capture is not available in the page"},
        {on_page, "--data=d", "option --data is not available in the page"},
        // t= (also after # in the address) is --start: its parser, its refusals.
        {on_page, "--t=0:01", ""},
        {on_page, "--t=11690t --t=0:01", "option --t given twice"},
        {on_page, "--t=1:99", "--start takes a time"},
        {on_page, "--t=9:00", "--start 9:00.00 is after the show's last frame"},
        {on_linux, "--t 5", "option --t is not available on Linux"},
    };
    for (const parse_case& c : cases) {
        host_options options;
        std::string error = parse(c.host, c.line, options);
        if (*c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << c.line << ": " << error;
        else
            EXPECT_EQ(error, "") << c.line;
    }
}

TEST(Options, ValuesLandWhereTheHostsReadThem) {
    host_options native;
    ASSERT_EQ(parse(on_linux, "--data=d --shots 0,700 --frame-log f -h --keys esc@5-", native), "");
    EXPECT_EQ(native.data_dir, "d");
    EXPECT_EQ(native.shots, (std::vector<int64_t>{0, 700}));
    EXPECT_EQ(native.frame_log, "f");
    EXPECT_TRUE(native.help);
    EXPECT_EQ(native.keys, "esc@5-");
    for (auto [text, speed] : {std::pair{"-0.25", -0.25}, {"4", 4.0}, {"1", 1.0}}) {
        host_options options;
        ASSERT_EQ(parse(on_linux, std::string("--start 9 --speed=") + text, options), "");
        EXPECT_EQ(options.speed, speed) << text;
    }

    host_options page;
    ASSERT_EQ(parse(on_page, "--key=esc --frame-log --no-mmx --card-24bit --look=crt --t=1:23.50", page), "");
    EXPECT_EQ(page.start, 11690);  // t= is the page's --start
    EXPECT_EQ(page.menu_key, 27);
    EXPECT_EQ(page.look, picture_look::crt);
    EXPECT_FALSE(page.frame_log.empty());
    EXPECT_FALSE(page.mmx);
    EXPECT_TRUE(page.card_24bit);
}

// A repeated option stores again, the same on every host: the last value
// holds, and --shots gathers the ticks of each.
TEST(Options, ARepeatedOptionKeepsItsLastValueEverywhere) {
    for (option_host host : {on_linux, on_page}) {
        host_options options;
        ASSERT_EQ(parse(host, "--keys=esc@1 --keys=esc@2-", options), "");
        EXPECT_EQ(options.keys, "esc@2-");
    }
    host_options page;
    ASSERT_EQ(parse(on_page, "--key=4 --key=2", page), "");
    EXPECT_EQ(page.menu_key, '2');
    host_options native;
    ASSERT_EQ(parse(on_linux, "--shots 5,1 --shots 3", native), "");
    EXPECT_EQ(native.shots, (std::vector<int64_t>{5, 1, 3}));
}

// A start or an end given twice is refused, as an output given twice is,
// on the command line and in the page's address alike (the page's t= after
// # takes the place of the query's: page.js gives only one).
TEST(Options, AStartOrEndGivenTwiceIsRefused) {
    for (auto [host, line] : {std::pair{on_linux, "--start 10 --start 20"},
                              {on_linux, "--end 10 --end=20"}, {on_linux, "--start 0 --start 0"},
                              {on_page, "--t=10 --t=20"}, {on_page, "--end=10 --end=20"}}) {
        host_options options;
        std::string option = std::string(line).substr(0, std::string(line).find_first_of(" ="));
        EXPECT_EQ(parse(host, line, options), "option " + option + " given twice") << line;
    }
}

// Times in messages are read, typed in again, as the very tick they stand
// for: m:ss.cc where a hundredth of a second falls in the tick, else m:ss.ccc.
TEST(Options, TimesInMessagesNameTheTickTheyStandFor) {
    const std::pair<const char*, const char*> cases[] = {
        {"--start 1:00 --end 0:59.99", "--end 0:59.99 comes before --start 1:00.00"},
        {"--start 25500t", "--start 3:02.143 is after the show's last frame (3:02.14)"},
        {"--start 3t --end 2t", "--end 0:00.02 comes before --start 0:00.022"},  // 3t: 0.0214-0.0286 s
    };
    for (auto [line, message] : cases) {
        host_options options;
        EXPECT_EQ(parse(on_linux, line, options), message) << line;
    }
    host_options last;
    EXPECT_EQ(parse(on_linux, "--start 3:02.14", last), "");
}

// A value of any length is quoted by its start and its length: a message
// stays a line or two (the page's console is 80 by 25).
TEST(Options, ALongValueIsQuotedShort) {
    const std::string huge(100000, '9');
    for (auto [host, line] : {std::pair{on_linux, "--start=" + huge}, {on_linux, "--end=1" + huge},
                              {on_page, "--t=" + huge + "x"}, {on_linux, "--look=" + huge},
                              {on_linux, "--capture-quality=" + huge},
                              {on_linux, "--capture-size=" + huge}, {on_linux, "--keys=" + huge},
                              {on_linux, "--keys=seek@1=" + huge}, {on_linux, "--keys=esc@" + huge},
                              {on_linux, "--keys=pause@" + huge}, {on_page, "--key=" + huge},
                              {on_linux, "--capture=" + huge}, {on_linux, "--" + huge},
                              {on_linux, huge}}) {
        host_options options;
        std::string error = parse(host, line, options);
        EXPECT_FALSE(error.empty()) << line.substr(0, 20);
        EXPECT_LT(error.size(), 240u) << error.substr(0, 300);
        EXPECT_NE(error.find("characters)"), std::string::npos) << error.substr(0, 300);
    }
}

// --help on each desktop lists that host's options and no other, in lines
// that fit a terminal of 80 columns.
TEST(Options, HelpListsTheHostsOptions) {
    for (option_host host : {on_linux, on_windows}) {
        std::set<std::string> listed, expected;
        std::istringstream lines(options_help(host));
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 79u) << line;
            if (line.rfind("  --", 0) != 0) continue;
            std::string left = line.substr(2, 19);  // the help text starts at column 22
            listed.insert(left.substr(0, left.find_last_not_of(' ') + 1));
        }
        for (const option_entry& entry : option_table())
            if (entry.hosts & host)
                expected.insert(std::string("--") + entry.name +
                                (entry.argument ? std::string(" ") + entry.argument : ""));
        EXPECT_EQ(listed, expected) << "host " << host;
    }
}

// The manual page the build writes has every Linux option and exit status.
TEST(Options, TheManualPageListsEveryOption) {
    std::string page = options_man_page(slurp(ZAX_SOURCE_DIR "/packaging/zaxamator.6.in"));
    ASSERT_FALSE(page.empty());
    for (const char* mark : {"@OPTIONS@", "@EXIT STATUS@", "@TIME KEYS@", "@SPEEDS@"})
        EXPECT_EQ(page.find(mark), std::string::npos) << mark << " was left unfilled";
    for (const std::string& name : table_names(on_linux)) {
        std::string roff_name = "\\-\\-";
        for (char c : name) roff_name += c == '-' ? std::string("\\-") : std::string(1, c);
        bool listed = page.find("\n.B " + roff_name + "\n") != std::string::npos ||
                      page.find("\n.BI " + roff_name + " ") != std::string::npos;
        EXPECT_TRUE(listed) << name;
    }
    for (const char* status : {"51", "255", "3", "4", "2", "1"})
        EXPECT_NE(page.find(std::string("\n.B ") + status + "\n"), std::string::npos) << status;
    EXPECT_EQ(slurp(ZAX_BINARY_DIR "/zaxamator.6"), page) << "the build's manual page is stale";
}

// The clock's speeds are written into --keys's help and the [ ] key's words
// in every list the viewer reads.
TEST(Options, TheSpeedsAreWrittenInFromTheClocksList) {
    auto one_line = [](std::string text) {  // the help's wrapped lines as one
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::string out;
        for (char c : text)
            if (c != ' ' || out.empty() || out.back() != ' ') out += c;
        return out;
    };
    for (option_host host : {on_linux, on_windows}) {
        std::string help = one_line(options_help(host));
        EXPECT_NE(help.find("speed@T=X (0.25 0.5 1 2 4; -X plays backwards)"), std::string::npos) << help;
        EXPECT_NE(help.find("slower / faster: 1/4, 1/2, 1, 2, 4 times"), std::string::npos);
        EXPECT_EQ(help.find(speeds_mark), std::string::npos);
    }
    for (unsigned hosts : {every_host, unsigned(viewer_host::window),
                           unsigned(viewer_host::terminal), unsigned(viewer_host::page)}) {
        bool listed = false;
        for (const time_key_text& key : time_key_lines(hosts)) {
            EXPECT_EQ(key.meaning.find(speeds_mark), std::string::npos) << key.meaning;
            listed |= key.meaning.find("1/4, 1/2, 1, 2, 4 times") != std::string::npos;
        }
        EXPECT_TRUE(listed) << "hosts " << hosts;
    }
}

TEST(Options, TheReadmeListsTheSameOptions) {
    EXPECT_EQ(readme_names("## Options"), table_names(on_desktops));
    EXPECT_EQ(readme_names("| setting | meaning |"), table_names(on_page));
}

// The README's table of time keys has a row for each entry of the key list
// that --help, the manual page, F1 and the page show, in its order.
TEST(Options, TheReadmeListsTheSameTimeKeys) {
    std::string readme = slurp(ZAX_SOURCE_DIR "/README.md");
    size_t at = readme.find("### Pause, step, seek");
    ASSERT_NE(at, std::string::npos);
    std::istringstream table(readme.substr(readme.find("\n|", at) + 1));
    std::vector<std::string> rows;
    for (std::string row; std::getline(table, row) && row.rfind('|', 0) == 0;) {
        std::string cell = row.substr(1, row.find('|', 1) - 1), keys;
        // In the list's spelling: no backticks, the arrows by name.
        for (size_t i = 0; i < cell.size();) {
            if (cell.compare(i, 3, "\u2192") == 0) {
                keys += "Right";
                i += 3;
            } else if (cell.compare(i, 3, "\u2190") == 0) {
                keys += "Left";
                i += 3;
            } else {
                if (cell[i] != '`') keys += cell[i];
                ++i;
            }
        }
        keys.erase(0, keys.find_first_not_of(' '));
        keys.erase(keys.find_last_not_of(' ') + 1);
        if (keys != "key" && keys.find("---") == std::string::npos) rows.push_back(keys);
    }
    std::vector<std::string> listed;
    for (const time_key_text& key : time_key_lines(every_host)) listed.push_back(key.keys);
    EXPECT_EQ(rows, listed);
}

// Times past what a key script can name are refused as the command line's
// other bad values are.
TEST(Options, OutOfRangeKeyTimesAreBadOptions) {
    scratch here;
    for (const char* keys : {"esc@9223372036854775807", "esc@0-9223372036854775807",
                             "esc@99999999999999999999", "esc@1099511627777"}) {
        run_result r = run_script(here, "\"$ZAX\" --headless --keys " + std::string(keys));
        EXPECT_EQ(r.status, 2) << keys;
        EXPECT_NE(r.err.find("--keys"), std::string::npos) << r.err;
    }
    // The last tick a script may name is still taken (the run ends long before).
    run_result r = run_script(here, quick + "--keys esc@0-,esc@1099511627776");
    EXPECT_EQ(r.status, 51) << r.err;
}
