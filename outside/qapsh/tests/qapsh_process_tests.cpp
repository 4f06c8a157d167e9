// The program itself, run as a process against QApLib registered into a
// registry of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with "" does not prove
// that the file exists.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Quotes a string as one word for a POSIX shell. A single quote inside closes the word, adds an
// escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class QapshProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / ("qapsh-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        registry_ = dir_ / "test.reg";
        std::string cmd = "QUELLON_REGISTRY=" + quoted(registry_) + " " + quoted(QAPSH_REGTOOL) + " " + quoted(QAPSH_QAPLIB);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // registry that was not filled.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The locale is pinned, as the texts of numbers and dates depend on it.
    Outcome qapsh(const std::string& arguments) {
        // The arguments go to the shell as they are, which lets a test add "< file"; paths in them
        // must be quoted by the test.
        std::string cmd = "env -u QUELLON_LOCALE QUELLON_REGISTRY=" + quoted(registry_) + " " + quoted(QAPSH_PROGRAM) + " " +
                          arguments + " >" + quoted(dir_ / "out") + " 2>" + quoted(dir_ / "err");
        int raw = std::system(cmd.c_str());
        // std::system answers a wait status, which has to be unpacked. The -1 matches none of the
        // program's own exit codes.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir_ / "out"), readFile(dir_ / "err")};
    }
    fs::path write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the path is returned.
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }

    fs::path dir_;
    fs::path registry_;
};

}  // namespace

TEST_F(QapshProgram, TheQApLibExamplePrintsItsExpectedOutput) {
    fs::path examples = QAPSH_EXAMPLES;
    Outcome r = qapsh(quoted(examples / "qaplib.qsh"));
    EXPECT_EQ(r.out, readFile(examples / "qaplib.expected"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1) << "the example shows failures too";
}

TEST_F(QapshProgram, ExitStatusTellsWhetherEveryLineRan) {
    fs::path clean = write("clean.qsh", "h = CreateObject(\"qaplib.htable\")\nh.add \"k\", 1\nprint h.getValueByKey(\"K\")\n");
    fs::path failing = write("failing.qsh", "x = CreateObject(\"QApLib.Nope\")\nprint \"after\"\n");

    Outcome fromStdin = qapsh("< " + quoted(clean));
    EXPECT_EQ(fromStdin.out, "I4 1\n");
    EXPECT_EQ(fromStdin.status, 0);

    // The second line of the failing script still prints, and yet the status is 1: a later success
    // does not clear an earlier failure.
    Outcome dash = qapsh("- < " + quoted(failing));
    EXPECT_EQ(dash.out, "Failure 0x800401F3 Class QApLib.Nope is not registered (registry " + registry_.string() +
                            ")\nText \"after\"\n");
    EXPECT_EQ(dash.status, 1);

    Outcome missing = qapsh(quoted(dir_ / "absent.qsh"));
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.status, 2);
}
