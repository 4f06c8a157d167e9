/*
 * Tests the version file's encoding, the checker's methods and the building of version files,
 * first directly and at the end through a script run in another process. The fixture gives each
 * test its own directory and points the registry and the system directory into it. The tests write
 * small files with made-up version blocks there, build or store a version file and compare what
 * the checker reports.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/automation/factory.h"
#include "platform/registry/registry.h"
#include "setup/common/file_text.h"
#include "setup/versions/checker.h"
#include "setup/versions/release_info.h"
#include "setup/versions/version_input.h"

using namespace quellon;
using namespace std::string_literals;
using namespace quellon::setup;
namespace fs = std::filesystem;

namespace {

// The casts keep the low eight bits, so the lowest byte comes first: 0x00050032 gives 32 00 05 00.
std::string le(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A file carrying a fixed file information block of the given version.
std::string versioned(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    // Two parts share one 32-bit number, the first in its high half: 5 and 50 give 0x00050032.
    std::string bytes = "MZ-padding" + le(0xFEEF04BD) + le(0x00010000) + le(uint32_t(a) << 16 | b) +
                        le(uint32_t(c) << 16 | d);
    // With the four numbers before them, 16 bytes, these zeros fill the block up to 52 bytes.
    bytes += std::string(36, '\0');
    return bytes;
}

class Versions : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files.
        dir_ = fs::temp_directory_path() / ("quellon-versions-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sys");
        // Both variables must be set before a test uses the registry or expands a path, or the
        // machine's own settings would be used.
        setenv("QUELLON_REGISTRY", (dir_ / "test.reg").c_str(), 1);
        setenv("QUELLON_SYSTEM_DIR", (dir_ / "sys").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QUELLON_REGISTRY");
        unsetenv("QUELLON_SYSTEM_DIR");
        fs::remove_all(dir_);
    }
    fs::path write(const std::string& name, const std::string& bytes) {
        fs::path p = dir_ / name;
        // Creating the parents lets a test write "target/Bin/New.dll" in one call.
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // The marker tells a missing file from an empty one.
    std::string read(const std::string& name) { return readWholeFile(dir_ / name).value_or("<none>"); }
    std::string path(const std::string& name) { return (dir_ / name).string(); }

    // A version file with the given entries (path, required version).
    fs::path versionFile(const std::vector<std::pair<std::string, std::array<int32_t, 4>>>& entries) {
        ReleaseInfo r;
        r.name = "Release";
        for (const auto& [p, v] : entries) r.entries.push_back({"", p, {v[0], v[1], v[2], v[3]}});
        // The name is fixed, so a second call in the same test replaces the first version file.
        return write("release.ver", r.store());
    }
    fs::path dir_;
};

}  // namespace

// The lengths lie on both sides of each change of prefix: 254 is the last with one byte, 255 the
// first with 16 bits, 65533 the last of those and 65534 the first with 32 bits.
TEST_F(Versions, TextLengthPrefixes) {
    struct Case {
        size_t length;
        std::string prefix;
    } cases[] = {{0, "\x00"s}, {254, "\xFE"}, {255, "\xFF\xFF\x00"s}, {65533, "\xFF\xFD\xFF"},
                 {65534, "\xFF\xFF\xFF\xFE\xFF\x00\x00"s}};
    for (const auto& c : cases) {
        std::string out;
        storeText(out, std::string(c.length, 'a'));
        EXPECT_EQ(out.substr(0, c.prefix.size()), c.prefix) << c.length;
        EXPECT_EQ(out.size(), c.prefix.size() + c.length);
        ReleaseInfo r;
        // The 20 zero bytes are the four version numbers and an entry count of 0, which load needs
        // after the name.
        r.load(out + std::string(20, '\0'));
        EXPECT_EQ(r.name.size(), c.length);
    }
    // The wide form is read too: FF FEFF, a count of UTF-16 units, the units.
    ReleaseInfo wide;
    // The literal is split after \x02 because the A that follows would otherwise be read as
    // another hex digit. The two units are 0041 and 00E9, and the second becomes C3 A9 in UTF-8.
    wide.load("\xFF\xFE\xFF\x02" "A\0\xE9\0"s + le(1) + le(2) + le(3) + le(4) + le(0));
    EXPECT_EQ(wide.name, "A\xC3\xA9");
    // The right third number shows that reading went on at the correct byte after the wide text.
    EXPECT_EQ(wide.rv[2], 3);
}

TEST_F(Versions, InitReportsUnreadableAndMalformedFiles) {
    Checker c;
    // The errno ENOENT becomes system code 2 and so 0x80070002.
    EXPECT_EQ(c.init(path("nothere.ver"), ""), int32_t(0x80070002u));
    EXPECT_EQ(c.getReleaseName(), "");
    Variant name;
    // One variant takes all five results because only the return value matters here: with no
    // entries loaded, nothing is outdated.
    EXPECT_EQ(c.check(Out<std::string>(&name), Out<int32_t>(&name), Out<int32_t>(&name), Out<int32_t>(&name),
                      Out<int32_t>(&name)),
              0);

    // Two entries promised, one there: the one read stays, without its target directory.
    std::string bytes = "\x03Rel"s + le(1) + le(2) + le(3) + le(4) + le(2) + "\x01x" + le(1) + le(0) + le(0) + le(0);
    write("short.ver", bytes);
    // Reading the second entry fails at its length byte, after the name, the versions and the
    // first entry have been stored.
    EXPECT_EQ(c.init(path("short.ver"), "T"), Checker::kMalformed);
    EXPECT_EQ(c.getReleaseName(), "Rel");
    EXPECT_EQ(c.getReleaseVersion3(), 3);
    EXPECT_EQ(c.getRequiredFiles().array().bounds()[0].count, 1);
    // A length longer than the file.
    write("long.ver", "\xFF\x10\x00" "abc"s);
    // The prefix announces 16 bytes and only three follow.
    EXPECT_EQ(Checker().init(path("long.ver"), ""), Checker::kMalformed);
}

TEST_F(Versions, MakeVerFileBumpsAndBuilds) {
    // The blank in the name makes the last case depend on the quotes around the path.
    write("src/app one.dll", versioned(5, 50, 4134, 600));
    write("src/plain.dll", "no block here");
    // The field bumped is the input file expected after the call, and is empty where that text is
    // not compared. The third number rises by one and loses leading zeros, so 009 becomes 10, and
    // line ends become CR LF.
    struct Case {
        const char* what;
        std::string input;
        std::string bumped;
        std::array<int32_t, 4> rv;
        size_t entries;
    } cases[] = {
        {"plain", "Quellon\n2,50,13,0\nfiles\n", "Quellon\r\n2,50,14,0\r\nfiles\r\n", {2, 50, 14, 0}, 0},
        {"fourth field keeps its commas", "R\r\n1,0,009,5,extra\r\nh\r\n", "R\r\n1,0,10,5,extra\r\nh\r\n",
         {1, 0, 10, 5}, 0},
        {"two lines gain a third", "R\n1,2,3,4", "R\r\n1,2,4,4\r\n\r\n", {1, 2, 4, 4}, 0},
        {"entries", "R\n1,2,3,4\nh\n\"" + path("src/app one.dll") + "\" <TargetDir>\\bin\\app.dll trailing\n" +
                        path("src/plain.dll") + "\n" + path("src/gone.dll") + " <system>\\gone.dll\n",
         "", {1, 2, 4, 4}, 2},
    };
    for (const auto& c : cases) {
        write("list.txt", c.input);
        Checker checker;
        Variant missing;
        EXPECT_EQ(checker.makeVerFile(path("list.txt"), path("out.ver"), Out<std::string>(&missing)), 0) << c.what;
        if (!c.bumped.empty()) {
            EXPECT_EQ(read("list.txt"), c.bumped) << c.what;
        }
        // Neither the input's nor the output's temporary file may remain after a successful run.
        EXPECT_FALSE(fs::exists(dir_ / "list.txt.tmp"));
        EXPECT_FALSE(fs::exists(dir_ / "out.ver.tmp"));
        // A fresh object is needed for each case, since load appends its entries.
        ReleaseInfo r;
        r.load(read("out.ver"));
        EXPECT_EQ(std::vector<int32_t>(r.rv, r.rv + 4), std::vector<int32_t>(c.rv.begin(), c.rv.end())) << c.what;
        ASSERT_EQ(r.entries.size(), c.entries) << c.what;
        if (c.entries == 2) {
            // The placeholder is stored as written, in its own case, and the word after the second
            // field is ignored.
            EXPECT_EQ(r.entries[0].path, "<TargetDir>\\bin\\app.dll");
            EXPECT_EQ(std::vector<int32_t>(r.entries[0].fv, r.entries[0].fv + 4),
                      (std::vector<int32_t>{5, 50, 4134, 600}));
            EXPECT_EQ(r.entries[1].path, "");  // one field only: an empty stored path
            // The source exists but has no version block, so its required version is zero.
            EXPECT_EQ(r.entries[1].fv[0], 0);
            // A source that does not exist is reported here and gets no entry, yet the call still
            // returns 0.
            EXPECT_EQ(missing.text(), path("src/gone.dll"));
        }
    }
}

TEST_F(Versions, MakeVerFileWithoutInputBuildsNothingAndSaysWhy) {
    write("out.ver", "previous");
    Checker checker;
    Variant missing;
    EXPECT_EQ(checker.makeVerFile(path("none.txt"), path("out.ver"), Out<std::string>(&missing)),
              int32_t(0x80070002u));
    EXPECT_FALSE(fs::exists(dir_ / "none.txt.tmp"));
    // A failed build must leave an earlier output as it was.
    EXPECT_EQ(read("out.ver"), "previous");
    // An output that cannot be written leaves the bumped input and reports the error.
    write("list.txt", "R\n1,2,3,4\nh\n");
    EXPECT_NE(checker.makeVerFile(path("list.txt"), path("no/such/dir/out.ver"), Out<std::string>(&missing)), 0);
    // The input is rewritten before the build starts, so its number stays raised, from 3 to 4,
    // although no output was made.
    EXPECT_EQ(read("list.txt"), "R\r\n1,2,4,4\r\nh\r\n");
}

TEST_F(Versions, CheckFindsTheFirstOutdatedEntry) {
    // The case on disk differs from the stored paths on purpose, so the file is found only by a
    // search that ignores case.
    write("target/Bin/New.dll", versioned(5, 0, 0, 0));
    write("target/old.dll", versioned(4, 99, 99, 99));
    write("target/plain.dll", "no version");
    write("sys/sys.dll", versioned(1, 0, 0, 0));
    // The directory for <commonfiles> comes from the registry, which SetUp has placed in the
    // test's own file.
    registry::Registry::system().setValue("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion",
                                          "CommonFilesDir", path("common"));
    write("common/Shared.dll", versioned(2, 0, 0, 0));
    struct Case {
        const char* what;
        std::string stored;
        std::array<int32_t, 4> required;
        bool current;
    } cases[] = {
        {"equal", "<targetdir>\\bin\\new.dll", {5, 0, 0, 0}, true},
        {"older", "<targetdir>\\old.dll", {5, 0, 0, 0}, false},
        {"placeholder in upper case, parts ignore case", "<TARGETDIR>\\BIN\\NEW.DLL", {4, 0, 0, 0}, true},
        {"no block, nothing required", "<targetdir>\\plain.dll", {0, 0, 0, 0}, true},
        {"no block, something required", "<targetdir>\\plain.dll", {0, 0, 0, 1}, false},
        {"a negative requirement is met by anything", "<targetdir>\\plain.dll", {-1, 0, 0, 0}, true},
        {"missing", "<targetdir>\\gone.dll", {0, 0, 0, 0}, false},
        {"system directory", "<system>\\sys.dll", {1, 0, 0, 0}, true},
        {"common files", "<commonfiles>\\shared.dll", {2, 0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        versionFile({{c.stored, c.required}});
        Checker checker;
        // The trailing backslash has to be trimmed by init, as the stored paths start their own
        // part with one.
        ASSERT_EQ(checker.init(path("release.ver"), path("target") + "\\"), 0);
        Variant file, v;
        // The four version results share one variant, since only the return code is compared.
        auto out = [&] { return Out<int32_t>(&v); };
        EXPECT_EQ(checker.check(Out<std::string>(&file), out(), out(), out(), out()), c.current ? 0 : 2) << c.what;
    }
}

TEST_F(Versions, CheckStopsAtTheFirstOutdatedEntryAndListsAll) {
    // Only A is current: B is missing and C is too old. The check must therefore stop at B and
    // never report C.
    write("target/a.dll", versioned(1, 0, 0, 0));
    write("target/c.dll", versioned(1, 0, 0, 0));
    versionFile({{"<TargetDir>\\A.dll", {1, 0, 0, 0}}, {"<TargetDir>\\B.dll", {3, 1, 4, 1}},
                 {"<TargetDir>\\C.dll", {9, 0, 0, 0}}});
    // Called by name, as scripts call it; the trailing result may be left out.
    Ref<Object> checker = Checker::staticClassInfo().createInstance();
    // The directory ends in a forward slash here, which init trims just like a backslash.
    EXPECT_EQ(checker->call("Init", {Variant(path("release.ver")), Variant(path("target") + "/")}), Variant(0));
    Variant file, fv1, fv2, fv3, fv4;
    EXPECT_EQ(checker->call("Check", {Variant::byRef(file), Variant::byRef(fv1), Variant::byRef(fv2),
                                      Variant::byRef(fv3), Variant::byRef(fv4)}),
              Variant(2));
    EXPECT_EQ(file, Variant(path("target") + "\\b.dll"));  // lower case but for the inserted directory
    EXPECT_EQ(fv1, Variant(3));
    EXPECT_EQ(fv4, Variant(1));

    Variant table = checker->call("GetRequiredFiles", {});
    const SafeArray& a = table.array();
    ASSERT_EQ(a.dims(), 2);
    // The table lists current entries as well as outdated ones, with a path and four version parts
    // in each row.
    EXPECT_EQ(a.bounds()[0].count, 3);
    EXPECT_EQ(a.bounds()[1].count, 5);
    EXPECT_EQ(a.at(2, 0), Variant(path("target") + "\\c.dll"));
    // Row 1 is B, and column 2 holds the second part of its required version.
    EXPECT_EQ(a.at(1, 2), Variant(1));

    // A second Init appends behind the first file's entries.
    versionFile({{"<targetdir>\\d.dll", {0, 0, 0, 0}}});
    EXPECT_EQ(checker->call("Init", {Variant(path("release.ver")), Variant("X")}), Variant(0));
    // Three entries from the first file and one from the second.
    EXPECT_EQ(checker->call("GetRequiredFiles", {}).array().bounds()[0].count, 4);
    // A checker that was never initialized gives a table of no rows rather than an error.
    EXPECT_EQ(Checker().getRequiredFiles().array().bounds()[0].count, 0);
}

TEST_F(Versions, ScriptDrivesTheCheckerOnABuiltVersionFile) {
    void* lib = dlopen(QUELLON_STAMPED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The script runs in another process, so it can find the class by name only through the
    // registration made here.
    ASSERT_EQ(reinterpret_cast<DllFn>(dlsym(lib, "DllRegisterServer"))(), S_OK);
    EXPECT_EQ(clsidFromProgId("Versions.Checker"), "{79A1A891-569B-11D4-A0C5-0060973091E8}");

    // The release requires the deliverable itself in the version the build stamped.
    write("list.txt", "Quellon\n1,0,41,0\nfiles\n" + std::string(QUELLON_STAMPED_LIBRARY) +
                          " <TargetDir>\\libVersions.so\n");
    // The target directory is the library's own, so <TargetDir>\libVersions.so leads back to the
    // very file whose version was recorded. Its path is lower-cased on the way and found again
    // without regard to case.
    write("check.qsh", "c = CreateObject(\"Versions.Checker\")\n"
                       "print c.MakeVerFile(\"" + path("list.txt") + "\", \"" + path("out.ver") + "\", missing)\n"
                       "print c.Init(\"" + path("out.ver") + "\", \"" +
                       fs::path(QUELLON_STAMPED_LIBRARY).parent_path().string() + "\")\n"
                       "print c.GetReleaseName\n"
                       "print c.GetReleaseVersion3\n"
                       "print c.Check(f, a, b, d, e)\n");
    // Error output goes into the same file, so a script error shows up in the comparison below.
    std::string cmd = std::string(QUELLON_QAPSH) + " " + path("check.qsh") + " > " + path("out.txt") + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    // The lines are the results of the five print statements in order. MakeVerFile raised 41 to 42
    // before building, and the final 0 means the library meets its own version exactly.
    EXPECT_EQ(read("out.txt"), "I4 0\nI4 0\nText \"Quellon\"\nI4 42\nI4 0\n");
    ReleaseInfo r;
    r.load(read("out.ver"));
    ASSERT_EQ(r.entries.size(), 1u);
    std::string stamped = std::to_string(r.entries[0].fv[0]) + "." + std::to_string(r.entries[0].fv[1]) + "." +
                          std::to_string(r.entries[0].fv[2]) + "." + std::to_string(r.entries[0].fv[3]);
    // The stored numbers must be those the build stamped, which shows that they were read from the
    // real library.
    EXPECT_EQ(stamped, QUELLON_FILE_VERSION);
}
