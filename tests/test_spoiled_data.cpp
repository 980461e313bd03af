// The show's data files when they are not what they should be: not files,
// too big, short, unreadable; and a song that never changes pattern.  Every
// case runs the real program on a copy of the data folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_script.h"
#include "xm/xm_writer.h"

namespace fs = std::filesystem;

namespace {

// ---- data files that are not what they should be ----

// How a data file is spoiled, as shell commands on $F (its path in a copy
// of the data folder) and $REAL (the good file).
struct spoiled {
    const char* what;
    const char* make;
};
const spoiled fifo{"a FIFO", "mkfifo \"$F\""};
const spoiled folder{"a folder", "mkdir \"$F\""};
const spoiled device{"a device", "ln -s /dev/zero \"$F\""};
const spoiled empty{"empty", ": > \"$F\""};
const spoiled cut_short{"truncated", "head -c 1000 \"$REAL\" > \"$F\""};

// Runs the (shortened) show on a copy of the data with `name` spoiled; a
// hang is cut at 300 s (status 124; only a hang gets there, however busy the machine).
run_result run_with_spoiled(const scratch& here, const std::string& name, const spoiled& how) {
    return run_script(here,
                      "rm -rf d && mkdir d && for f in \"$DATA\"/*; do ln -s \"$f\" d/; done\n"
                      "F=d/" +
                          name + " REAL=\"$DATA/" + name + "\"\nrm \"$F\"\n" + how.make +
                          "\ntimeout 300 " +
                          "\"$ZAX\" --headless --virtual-clock --data d --keys esc@0-");
}

TEST(SpoiledData, AModuleThatIsNotAFileOrTooBigIsAKitError) {
    scratch here;
    const spoiled huge{"4 GB (sparse)", "truncate -s 4G \"$F\""};
    for (const spoiled& how : {fifo, folder, device, huge}) {
        run_result r = run_with_spoiled(here, "ZEDAV.XM", how);
        EXPECT_EQ(r.status, 255) << how.what << "\n" << r.err;
        EXPECT_NE(r.out.find("MIDAS error"), std::string::npos) << how.what;
        EXPECT_NE(r.err.find("Module ZEDAV.XM cannot be read: "), std::string::npos)
            << how.what << "\n"
            << r.err;
    }
    // One byte over the limit: the sizes exactly, not two equal figures.
    const spoiled over{"64 MB and a byte (sparse)", "truncate -s 67108865 \"$F\""};
    run_result r = run_with_spoiled(here, "ZEDAV.XM", over);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(r.err.find("Module ZEDAV.XM cannot be read: 67108865 bytes, over the 67108864 "
                         "(64 MB) a module may have"),
              std::string::npos)
        << r.err;
}

// One line says which map and why (a short map is not "the rest black":
// the show stops), with the status of missing tunnel data.
TEST(SpoiledData, ATunnelMapThatCannotBeReadWholeStopsTheShow) {
    scratch here;
    struct expected {
        const char* map;
        spoiled how;
        const char* why;
    };
    for (const expected& c :
         {expected{"map3.raw", fifo, "cannot be read: not a regular file"},
          expected{"map3.raw", folder, "cannot be read: a folder, not a file"},
          expected{"map3.raw", device, "cannot be read: not a regular file"},
          expected{"map3.raw", empty, "short: 0 of 196608 bytes"},
          expected{"map0.raw", cut_short, "short: 1000 of 196608 bytes"}}) {
        run_result r = run_with_spoiled(here, c.map, c.how);
        EXPECT_EQ(r.status, 4) << c.how.what << "\n" << r.err;
        EXPECT_EQ(r.err, "Cannot load the tunnel texture \"" + std::string(c.map) + "\" (" + c.why +
                             "): the show cannot run without it.\n")
            << c.how.what;
    }
}

TEST(SpoiledData, OtherPicturesShortOrUnreadableAreNamedAndShowBlack) {
    scratch here;
    struct expected {
        spoiled how;
        const char* says;
    };
    for (const expected& c : {expected{fifo, "cannot be read: not a regular file"},
                              expected{folder, "cannot be read: a folder"},
                              expected{empty, "is short: 0 of 192000 bytes"},
                              expected{cut_short, "is short: 1000 of 192000 bytes"}}) {
        run_result r = run_with_spoiled(here, "PIX1.RAW", c.how);
        EXPECT_EQ(r.status, 51) << c.how.what << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("Picture PIX1.RAW ") + c.says), std::string::npos)
            << c.how.what << "\n"
            << r.err;
    }
}

// ---- music that never moves on ----

// The title holds until the music changes pattern; a song that never does
// (one order, or its one pattern repeated) ends the hold when it stops.
// Esc comes at tick 900: by then the title must have given way to the
// tunnel, whose frames all differ, where a held title shows one picture.
TEST(SpoiledData, TheTitleEndsWhenASongOfOnePatternEnds) {
    for (const std::vector<uint8_t>& order :
         {std::vector<uint8_t>{0}, std::vector<uint8_t>{0, 0}}) {
        scratch here;
        fs::create_directories(here.dir / "d");
        for (const auto& entry : fs::directory_iterator(ZAX_DATA_DIR))
            if (entry.path().filename() != "ZEDAV.XM")
                fs::create_symlink(entry.path(), here.dir / "d" / entry.path().filename());
        xm::module_data song = xm::minimal_module({16}, order, 2);  // 1.92 s a pattern
        song.patterns[0].at(0, 0) = {xm::note_name("C-4"), 1, xm::vol(64), 0, 0};
        ASSERT_TRUE(xm::write_file(song, (here.dir / "d" / "ZEDAV.XM").string()));

        run_result r = run_script(here,
                                  "timeout 300 \"$ZAX\" --headless --virtual-clock --data d "
                                  "--keys esc@900- --frame-log log.txt");
        EXPECT_EQ(r.status, 51) << r.err;
        std::istringstream log(slurp(here.dir / "log.txt"));
        std::set<std::string> late_pictures;
        int64_t tick = 0;
        int32_t show_tick = 0;
        std::string hash;
        while (log >> tick >> show_tick >> hash)
            if (tick >= 700 && tick < 900) late_pictures.insert(hash);
        EXPECT_GT(late_pictures.size(), 20u) << order.size() << " orders";
    }
}

}  // namespace
