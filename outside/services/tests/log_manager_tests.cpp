/*
 * Drives the log manager through its automation calls and reads the resulting files back line by
 * line. The fixture hands over init values and an init text naming the log and, after a semicolon,
 * the error file; a test then writes lines and compares columns, order and count. Time comes from
 * a fake clock where stamps or repeats matter. One test uses the underlying log file directly for
 * its byte limit, one ends a child process to see what is still written, and one limits the file
 * size to make writing fail.
 */
#include "outside/services/log_manager.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "outside/services/tests/test_support.h"

using namespace services_test;
using quellon::make;
using quellon::Ref;
using quellon::services::LogFile;
using quellon::services::LogManager;

namespace {

class LogManagerTest : public ServiceTest {
protected:
    Ref<LogManager> logManager(const std::vector<std::string>& values,
                               const std::string& initText = "Log|<QLAppPath>\\Logs\\QLPavesco.log;<QLAppPath>\\Errors.txt") {
        auto lm = make<LogManager>();
        setUp(*lm, values, initText);
        return lm;
    }
    // The text repeats the level, so the file shows which lines passed the level filter.
    static void writeLevels(quellon::Object& lm, std::vector<int16_t> levels) {
        for (int16_t level : levels)
            lm.call("WriteLogLine", {level, "Src", int16_t(0), "level " + std::to_string(level)});
    }
    fs::path logFile() const { return app / "Logs" / "QLPavesco.log"; }
    fs::path errorFile() const { return app / "Errors.txt"; }
};

TEST_F(LogManagerTest, WritesOneWholeLinePerCallByNameAndByDispatchId2) {
    FakeClock clock(FakeClock::knownLocalTime());
    auto lm = logManager({"QLAppPath=C:\\App", "Password=hunter2"});

    // Levels 1, 2 and 3 come out as Info, Warning and Error. A line break, \r\n or \n alike,
    // becomes " | " and a tab becomes a space, because a call must stay one line and tabs separate
    // the columns.
    lm->call("WriteLogLine", {int16_t(1), "TQApSession.SetInitValues", int16_t(0), "Unable to set.\r\nSecond\nThird"});
    // The connector calls by dispatch id, with whatever integer kind it holds.
    std::vector<Variant> args{int32_t(3), "CCFGateway::Init", int32_t(7), "failed\tbadly"};
    // Id 2 is WriteLogLine, with the arguments in the same order as by name. Level and number are
    // 32-bit here and 16-bit above, and both must be taken.
    lm->invoke(2, quellon::Method, args);
    // Goes to the second path of the init text, with the number and the text but no level or
    // source column.
    lm->call("WriteErrorLine", {int32_t(42), "bad\r\nthing"});

    EXPECT_EQ(readLines(logFile()), (std::vector<std::string>{
                                        "2024-05-06 14:03:22.250\tInfo\tTQApSession.SetInitValues\t0\tUnable to set. | Second | Third",
                                        "2024-05-06 14:03:22.250\tError\tCCFGateway::Init\t7\tfailed badly",
                                    }));
    EXPECT_EQ(readLines(errorFile()), std::vector<std::string>{"2024-05-06 14:03:22.250\t42\tbad | thing"});
    // Init values carry secrets such as a password; no file under the test's root may hold one,
    // whatever the manager logs about its own start.
    for (const auto& f : fs::recursive_directory_iterator(root)) {
        if (f.is_regular_file()) {
            EXPECT_EQ(readFile(f.path()).find("hunter2"), std::string::npos) << f.path();
        }
    }
}

TEST_F(LogManagerTest, WriteLogLevelIsTheLowestLevelRecorded) {
    // A line is kept when its level is at least the setting, so 2 drops level 1 alone. An error
    // line counts like level 3: it passes at 3 and is dropped at 4. No setting and 0 both keep
    // everything.
    struct Case {
        const char* setting;
        std::vector<std::string> texts;
    } cases[] = {
        {nullptr, {"level 1", "level 2", "level 3", "error"}},
        {"0", {"level 1", "level 2", "level 3", "error"}},
        {"2", {"level 2", "level 3", "error"}},
        {"3", {"level 3", "error"}},
        {"4", {}},
    };
    for (const Case& c : cases) {
        // Clears the log of the case before, which would otherwise be added to.
        fs::remove_all(app);
        std::vector<std::string> values{"QLAppPath=C:\\App"};
        if (c.setting) values.push_back(std::string("WriteLogLevel=") + c.setting);
        // No error file is named, so WriteErrorLine writes to the log itself and its line is among
        // the texts read below.
        auto lm = logManager(values, "Log|<QLAppPath>\\app.log");
        writeLevels(*lm, {1, 2, 3});
        lm->call("WriteErrorLine", {int32_t(1), "error"});
        std::vector<std::string> texts;
        // The text is the last column and holds no tab, so it starts after the last one.
        for (const std::string& line : readLines(app / "app.log")) texts.push_back(line.substr(line.rfind('\t') + 1));
        EXPECT_EQ(texts, c.texts) << (c.setting ? c.setting : "absent");
    }
}

TEST_F(LogManagerTest, MaxLinesCountStartsANewFileKeepingOnePrevious) {
    auto write = [](quellon::Object& lm, int from, int to) {
        for (int i = from; i <= to; ++i) lm.call("WriteLogLine", {int16_t(1), "S", int16_t(0), "L" + std::to_string(i)});
    };
    auto texts = [](const fs::path& p) {
        std::vector<std::string> t;
        for (const std::string& line : readLines(p)) t.push_back(line.substr(line.rfind('\t') + 1));
        return t;
    };
    std::vector<std::string> values{"QLAppPath=C:\\App", "MaxLinesCount=3"};
    // The manager is a temporary and is gone after this statement. With three lines a file, L4
    // moves L1 to L3 to the .1 file and L7 moves L4 to L6 over them, so the first three are lost.
    write(*logManager(values), 1, 7);
    EXPECT_EQ(texts(logFile()), std::vector<std::string>{"L7"});
    EXPECT_EQ(texts(logFile().string() + ".1"), (std::vector<std::string>{"L4", "L5", "L6"}));

    // A new manager counts the lines already in the file.
    auto again = logManager(values);
    // L8 and L9 fill up the file that already holds L7, and L10 starts a new one. Counting from
    // zero would have put L10 beside L7.
    write(*again, 8, 10);
    EXPECT_EQ(texts(logFile()), std::vector<std::string>{"L10"});
    EXPECT_EQ(texts(logFile().string() + ".1"), (std::vector<std::string>{"L7", "L8", "L9"}));
}

TEST_F(LogManagerTest, LinesBeforeInitAreWrittenAtInit) {
    auto lm = make<LogManager>();
    // The path and the level are unknown yet, so the lines are held. The level set at Init applies
    // to them too: level 1 is dropped, and level 3 is written ahead of the later level 2.
    writeLevels(*lm, {1, 3});
    EXPECT_FALSE(fs::exists(logFile()));
    setUp(*lm, {"QLAppPath=C:\\App", "WriteLogLevel=2"}, "Log|<QLAppPath>\\Logs\\QLPavesco.log");
    writeLevels(*lm, {2});
    auto lines = readLines(logFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("\tError\tSrc\t0\tlevel 3"));
    EXPECT_TRUE(lines[1].ends_with("\tWarning\tSrc\t0\tlevel 2"));
}

TEST_F(LogManagerTest, PlacesTheLogFile) {
    // An absolute path stands as given and a relative one goes under the application folder. With
    // no path, the name comes from AppKey in the Logs folder; a placeholder that has no value
    // falls back to Logs/Quellon.log rather than making a folder of that name.
    struct Case {
        std::vector<std::string> values;
        std::string initText;
        fs::path expected;  // under the test's drive c:
    } cases[] = {
        {{"QLAppPath=C:\\App"}, "Log|C:\\Other\\a.log;", "Other/a.log"},
        {{"QLAppPath=C:\\App"}, "Log|Logs\\rel.log", "App/Logs/rel.log"},
        {{"QLAppPath=C:\\App", "AppKey=QLTellmar"}, "Log|", "App/Logs/QLTellmar.log"},
        {{"QLAppPath=C:\\App"}, "Log|<Unknown>\\x.log", "App/Logs/Quellon.log"},
        // Resolved by the reader: <QLAppPath> with a trailing backslash and a WebPath placeholder.
        {{"QLAppPath=C:\\App\\", "WebPath=C:\\App\\Web"}, "Log|<WebPath>\\w.log", "App/Web/w.log"},
    };
    for (const Case& c : cases) {
        auto lm = logManager(c.values, c.initText);
        lm->call("WriteLogLine", {int16_t(1), "S", int16_t(0), "x"});
        EXPECT_EQ(readLines(root / "drives" / "c" / c.expected).size(), 1u) << c.initText;
    }
}

TEST_F(LogManagerTest, InitAnswersWhetherTheFilesCanBeWritten) {
    // The wizard's way: absolute paths, no init values of paths, an Empty log manager.
    auto lm = make<LogManager>();
    setUp(*lm, {"WriteLogLevel=0"}, "Log|" + (root / "wiz" / "QLWizard.log").string() + ";" + (root / "wiz" / "Errors.txt").string());
    // No line was written yet: Init itself made the folder and the file, which is how it knows
    // they can be written.
    EXPECT_TRUE(fs::exists(root / "wiz" / "QLWizard.log"));

    // A regular file where a folder is needed fails for any user, while missing permissions would
    // not stop a test run as root.
    writeFile(root / "plain", "a file, not a folder");
    auto bad = make<LogManager>();
    setUp(*bad, {}, "Log|" + (root / "plain" / "x.log").string(), false);
    // Value left out: the answer is the call's result.
    EXPECT_EQ(bad->call("Init", {"Log|" + (root / "ok.log").string(), Variant()}), Variant(true));
}

TEST_F(LogManagerTest, SetInitValuesRefusesWhatIsNotAnArray) {
    auto lm = make<LogManager>();
    // Caught by hand because the error code matters, not just that something is thrown.
    try {
        lm->call("SetInitValues", {"QLAppPath=C:\\App"});
        FAIL() << "accepted a text";
    } catch (const quellon::AutomationError& e) {
        EXPECT_EQ(e.code(), quellon::E_INVALIDARG);
    }
}

TEST_F(LogManagerTest, AQuotedTextOfAnyLengthIsAShortMarkedExcerpt) {
    auto lm = logManager({"QLAppPath=C:\\App"}, "Log|<QLAppPath>\\app.log");
    const std::string kept(300, 'k');
    // A posted value of 60,000 characters, two bytes each, quoted in the text and in the source.
    std::string posted;
    // Each character takes two bytes, so a limit counted in bytes, or a cut in the middle of a
    // character, would show.
    for (int i = 0; i < 60000; ++i) posted += "\xC3\xA9";
    lm->call("WriteLogLine", {int16_t(3), "S", int16_t(0), kept});
    // The text has 11 characters before the posted value and one after it: 60,012 in all. The
    // excerpt keeps 300, which are those 11 and 289 of the value.
    lm->call("WriteLogLine", {int16_t(3), "S", int16_t(0), "[Receiver: " + posted + "]"});
    // The source column is shortened by the same rule, and the number and text after it stay in
    // place.
    lm->call("WriteLogLine", {int16_t(3), posted, int16_t(0), "x"});
    lm->call("WriteErrorLine", {int32_t(7), posted});
    const auto lines = readLines(app / "app.log");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].ends_with("\t" + kept)) << "300 characters are quoted whole";
    std::string excerpt = "[Receiver: ";
    for (int i = 0; i < 289; ++i) excerpt += "\xC3\xA9";
    EXPECT_TRUE(lines[1].ends_with("\t" + excerpt + "... [300 of 60012 characters]")) << lines[1];
    EXPECT_NE(lines[2].find("... [300 of 60000 characters]\t0\tx"), std::string::npos) << lines[2];
    EXPECT_TRUE(lines[3].ends_with("... [300 of 60000 characters]")) << lines[3];
    // 300 two-byte characters are 600 bytes; the stamp, the other columns and the mark fit in the
    // rest.
    for (const std::string& line : lines) EXPECT_LT(line.size(), 700u);
}

TEST_F(LogManagerTest, AFileStartsAfreshBeforeALineWouldTakeItPastItsBytes) {
    LogFile file;
    const fs::path path = root / "bytes.log";
    // The last argument is the limit of 100 bytes.
    file.setPath(path, 0, 100);
    const std::string line(30, 'x');
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(file.append(std::to_string(i) + line + "\n"));
    // 32 bytes a line: three fit in 100.
    EXPECT_EQ(fs::file_size(path), 32u);
    EXPECT_EQ(fs::file_size(path.string() + ".1"), 96u);
    EXPECT_EQ(readLines(path.string() + ".1").front().front(), '3');
    file.close();
    // A file opened again counts the bytes it holds.
    file.setPath(path, 0, 100);
    for (int i = 7; i < 10; ++i) ASSERT_TRUE(file.append(std::to_string(i) + line + "\n"));
    EXPECT_EQ(fs::file_size(path), 32u);
    EXPECT_EQ(readLines(path.string() + ".1").front().front(), '6');
}

TEST_F(LogManagerTest, ALineRepeatedWithinASecondIsWrittenOnceWithItsCount) {
    FakeClock clock(FakeClock::knownLocalTime());
    auto lm = logManager({"QLAppPath=C:\\App"}, "Log|<QLAppPath>\\app.log");
    auto line = [&](const std::string& text) { lm->call("WriteLogLine", {int16_t(3), "Pool", int16_t(1), text}); };
    auto texts = [&] {
        std::vector<std::string> t;
        // Cuts off the time stamp, so lines compare by level, source, number and text.
        for (const std::string& l : readLines(app / "app.log")) t.push_back(l.substr(l.find('\t') + 1));
        return t;
    };
    // Two lines taking turns, hundreds of times in one second; another level is another line.
    for (int i = 0; i < 400; ++i) {
        // 400 rounds of 2 ms take 800 ms. Both texts are written in the first round and counted in
        // the 399 after it; remembering just the last line would not do, since the two alternate.
        line("pool gone");
        line("no connector");
        clock.advance(std::chrono::milliseconds(2));
    }
    lm->call("WriteLogLine", {int16_t(2), "Pool", int16_t(1), "pool gone"});
    EXPECT_EQ(texts(), (std::vector<std::string>{"Error\tPool\t1\tpool gone", "Error\tPool\t1\tno connector",
                                                 "Warning\tPool\t1\tpool gone"}));
    // The second has passed: the next line of any kind brings the counts, and the line comes again.
    clock.advance(std::chrono::milliseconds(300));
    // Now 1100 ms after the first lines. This call first writes the two counts and then its own
    // line anew; the second call is a repeat again and is held. The warning came once, so it gets
    // no count.
    line("pool gone");
    line("pool gone");
    const auto after = texts();
    // Three lines from before, two counts and the new line.
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[3], "Error\tPool\t1\tpool gone [399 more times since 14:03:22.250]");
    EXPECT_EQ(after[4], "Error\tPool\t1\tno connector [399 more times since 14:03:22.250]");
    EXPECT_EQ(after[5], "Error\tPool\t1\tpool gone");
    // A count not yet due is written when the log closes.
    lm->call("Quit");
    // The repeat counts from the line written at 22.250 plus 1.100 s, which is 23.350.
    EXPECT_EQ(texts().back(), "Error\tPool\t1\tpool gone [1 more times since 14:03:23.350]");
}

// A script host gave its log manager to a peer (a connector pool), wrote the same error twice and
// ended normally while the peer's proxy still held the manager: the count is in the log all the same.
TEST_F(LogManagerTest, ACountHeldWhenItsProcessEndsIsWritten) {
    std::fflush(nullptr);  // the child's end must not write the parent's buffers again
    // The process end itself is under test, so it happens in a child, and the parent reads the
    // file afterwards.
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        FakeClock clock(FakeClock::knownLocalTime());
        auto lm = logManager({"QLAppPath=C:\\App"}, "Log|<QLAppPath>\\app.log");
        // Left unreleased on purpose: the reference count stays above zero, the manager's
        // destructor does not run, and the held count has to be written by something that runs at
        // process end.
        new Ref<LogManager>(lm);  // the peer's, never released before the end
        for (int i = 0; i < 2; ++i) lm->call("WriteErrorLine", {int32_t(7), "no connector"});
        lm = nullptr;
        // std::exit runs the exit handlers and static destructors, which _exit would skip, and
        // keeps the child from going on with the parent's remaining tests.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    // A child that crashed or was killed fails here, before its log is looked at.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readLines(app / "app.log"),
              (std::vector<std::string>{"2024-05-06 14:03:22.250\t7\tno connector",
                                        "2024-05-06 14:03:22.250\t7\tno connector [1 more times since 14:03:22.250]"}));
}

TEST_F(LogManagerTest, ALogThatCannotBeWrittenSaysSoOnceAndKeepsNoPartOfALine) {
    auto lm = logManager({"QLAppPath=C:\\App"}, "Log|<QLAppPath>\\app.log");
    const std::string text(200, 'a');
    lm->call("WriteLogLine", {int16_t(1), "S", int16_t(0), "first"});
    const auto before = fs::file_size(app / "app.log");
    // The file may grow by 300 bytes: the next line fits, the one after only in part.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again below. A line here takes about 235
    // bytes: one fits in 300, and the next is cut by the system part of the way.
    small.rlim_cur = before + 300;
    // Growing a file past the limit raises SIGXFSZ, which ends the process by default; ignored,
    // the write fails with an error instead. The limit holds for the whole process, so both are
    // put back before the checks.
    auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    for (const char* t : {"a", "b", "c", "d"}) lm->call("WriteLogLine", {int16_t(1), "S", int16_t(0), t + text});
    const std::string said = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldSignal);
    const auto lines = readLines(app / "app.log");
    // The lines b, c and d are lost, not held back for later; the part of b that reached the file
    // is taken out again.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with("\ta" + text));
    EXPECT_EQ(readFile(app / "app.log").back(), '\n') << "no line is cut";
    const std::string path = (app / "app.log").string();
    EXPECT_NE(said.find("cannot write " + path), std::string::npos) << said;
    // Looks for a second message from just after the start of the first; three lines failed, one
    // message is allowed.
    EXPECT_EQ(said.find("cannot write", said.find("cannot write") + 1), std::string::npos) << "said once: " << said;
    // Once it can be written again, lines go on.
    lm->call("WriteLogLine", {int16_t(1), "S", int16_t(0), "again"});
    EXPECT_TRUE(readLines(app / "app.log").back().ends_with("\tagain"));
}

}  // namespace
