/*
 * Runs the FileOpener program as a child process, with a shell script in the place of the
 * desktop's opener. SetUp names the script in QUELLON_OPENER, which the child inherits through the
 * environment. The script records its arguments in a file, and the tests wait for that file and
 * compare it with the text they expect.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
extern char** environ;

namespace {

class FileOpener : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs at the same time apart; the removal that follows clears
        // what an earlier run with the same id may have left.
        dir_ = fs::temp_directory_path() / ("quellon-opener-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The stand-in opener writes each argument it got on a line of its own, then lingers.
        std::ofstream(dir_ / "opener") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                                       << (dir_ / "opened").string() << ".tmp\"\nmv \"" << (dir_ / "opened").string()
                                       << ".tmp\" \"" << (dir_ / "opened").string() << "\"\nsleep 3\n";
        // A freshly written file has no execute permission, and without it the script could not be
        // started.
        fs::permissions(dir_ / "opener", fs::perms::owner_all);
        setenv("QUELLON_OPENER", (dir_ / "opener").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QUELLON_OPENER");
        fs::remove_all(dir_);
    }
    // FileOpener's exit code with these arguments.
    int run(std::vector<std::string> args) {
        // The program's path becomes argv[0]. It is inserted before the pointers are collected,
        // because inserting moves the strings and would leave earlier pointers dangling.
        args.insert(args.begin(), FILE_OPENER);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, FILE_OPENER, nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, as does a failed start, so neither passes for exit
        // code 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // What the opener received, "<nothing>" when it was not started within a while.
    std::string opened(int waitMs = 3000) {
        // Looks every 10 ms, so 3000 allows 300 tries. The script writes under another name and
        // moves the file into place, so once it exists it is complete.
        for (int i = 0; i < waitMs / 10 && !fs::exists(dir_ / "opened"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!fs::exists(dir_ / "opened")) return "<nothing>";
        std::stringstream ss;
        ss << std::ifstream(dir_ / "opened").rdbuf();
        // Without the removal the next case of the same test would read this case's arguments.
        fs::remove(dir_ / "opened");
        return ss.str();
    }
    fs::path dir_;
};

}  // namespace

TEST_F(FileOpener, HandsTheArgumentTextOnAsOneName) {
    struct Case {
        std::vector<std::string> args;
        std::string received;
    } cases[] = {
        {{"/srv/My Documents/report.pdf"}, "/srv/My Documents/report.pdf\n"},
        {{"/srv/My", "Documents/report.pdf"}, "/srv/My Documents/report.pdf\n"},  // blanks without quotes
        {{"\"C:\\Apps\\a b.txt\""}, "\"C:\\Apps\\a b.txt\"\n"},                  // quotes stay
        {{"http://x/?a=1&b=$(touch " + (dir_ / "injected").string() + ")"},
         "http://x/?a=1&b=$(touch " + (dir_ / "injected").string() + ")\n"},
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run(c.args), 0);
        // It has ended before the program showing the file (which lingers 3 s).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(opened(), c.received);
    }
    // The last case holds a command substitution that would create this file if a shell ever
    // interpreted the text.
    EXPECT_FALSE(fs::exists(dir_ / "injected"));
}

TEST_F(FileOpener, NoArgumentOrNoOpenerStillEndsWithZero) {
    EXPECT_EQ(run({}), 0);
    // That nothing was started can only be shown by waiting the full time, so the wait is cut to
    // 300 ms.
    EXPECT_EQ(opened(300), "<nothing>");
    setenv("QUELLON_OPENER", (dir_ / "no-such-opener").c_str(), 1);
    EXPECT_EQ(run({"/srv/a.txt"}), 0);
}
