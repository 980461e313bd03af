// The Debian package, tried as people would use it: unpacked into a
// throw-away root, it runs the show with its own data, depends on what it
// should, and names the libraries built into it.  ./zax test makes it first
// (./zax deb); without it the test is skipped.  (The Windows zip:
// test_windows_zip.cpp, test_windows_window.cpp.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/packages.h"
#include "support/program_run.h"

namespace {

using namespace packages;

TEST(DebianPackage, UnpackedPackageRunsTheShowWithItsOwnData) {
    std::vector<fs::path> debs;
    for (const auto& entry : fs::directory_iterator(ZAX_BINARY_DIR))
        if (entry.path().extension() == ".deb") debs.push_back(entry.path());
    if (debs.empty()) GTEST_SKIP() << "no package: run ./zax deb";
    ASSERT_EQ(debs.size(), 1u);
    fs::path root = fresh_folder("deb-root"), empty = fresh_folder("deb-run");
    ASSERT_EQ(std::system(("dpkg -x " + in_quotes(debs[0]) + " " + in_quotes(root)).c_str()), 0);
    for (const char* file :
         {"usr/bin/zaxamator", "usr/bin/zaxamator-raw", "usr/bin/zaxamator-wav",
          "usr/share/zaxamator/ZEDAV.XM", "usr/share/man/man6/zaxamator.6.gz",
          "usr/share/applications/zaxamator.desktop", "usr/share/doc/zaxamator/copyright"})
        EXPECT_TRUE(fs::exists(root / file)) << file;

    run_result r =
        run_in(empty, in_quotes(root / "usr/bin/zaxamator") + " --headless --virtual-clock", "0");
    EXPECT_EQ(r.status, 51) << r.err;
    EXPECT_NE(r.out.find(closing), std::string::npos);

    run_result fields =
        run_in(empty, "dpkg-deb -f " + in_quotes(debs[0]) + " Depends Recommends", "");
    EXPECT_NE(fields.out.find("libsdl2-2.0-0"), std::string::npos) << fields.out;
    // libxmp is linked in, built with the sound arena: no system libxmp.
    EXPECT_EQ(fields.out.find("libxmp"), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("Recommends: ffmpeg"), std::string::npos) << fields.out;

    // The libxmp inside is named, by the Debian source version built: in
    // Built-Using and in the machine-readable copyright file, beside the
    // program's own licence.
    const std::string xmp_version = built_version(source_dir / "build" / "libxmp");
    ASSERT_FALSE(xmp_version.empty());
    const std::string st_version =
        built_version(source_dir / "build" / "soundtouch", ".zax-soundtouch");
    ASSERT_FALSE(st_version.empty());
    run_result built_using = run_in(empty, "dpkg-deb -f " + in_quotes(debs[0]) + " Built-Using", "");
    EXPECT_EQ(built_using.out,
              "libxmp (= " + xmp_version + "), soundtouch (= " + st_version + ")\n");
    const std::string copyright = slurp(root / "usr/share/doc/zaxamator/copyright");
    for (const std::string& expected : std::vector<std::string>{
             "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n",
             "\nFiles: *\nCopyright: 2026 the Zaxamator developers\nLicense: GPL-2.0+\n",
             "\nFiles: libxmp/*\nCopyright: 1996-2021 Claudio Matsuoka and Hipolito Carraro Jr\n"
             "License: LGPL-2.1+\n",
             "Debian's source package libxmp, version " + xmp_version + "\n",
             "\nFiles: soundtouch/*\nCopyright: 2001-2020 Olli Parviainen <oparviai@iki.fi>\n"
             "License: LGPL-2.1+\n",
             "source package soundtouch, version " + st_version + " ",
             "/usr/share/common-licenses/GPL-2.", "\nLicense: MIT\n"})
        EXPECT_NE(copyright.find(expected), std::string::npos) << expected;

    if (std::system("command -v lintian > /dev/null") == 0) {
        run_result lint = run_in(empty, "lintian " + in_quotes(debs[0]), "");
        EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;
        EXPECT_EQ(lint.out.find("copyright"), std::string::npos) << lint.out;
    }
    fs::remove_all(root);
    fs::remove_all(empty);
}

}  // namespace
