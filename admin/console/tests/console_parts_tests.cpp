// The console's small units: tokenizer, service routines, window position,
// navigation box, process runner.
#include <gtest/gtest.h>

#include <fstream>

#include "admin/console/console_tokenizer.h"
#include "admin/console/navigate_box.h"
#include "admin/console/run_command_line.h"
#include "admin/console/server_properties.h"
#include "admin/console/service_routines.h"
#include "admin/console/tests/fake_server.h"
#include "admin/console/window_position.h"
#include "platform/ui/scripted_ui.h"

using namespace console;
using namespace std::chrono_literals;

// Each row gets a fresh tokenizer, whose tokens are read back by index up to count(). With empty
// tokens off, a single blank between two delimiters is dropped like an empty token, while a blank
// at the end of the text and a tab in the middle are kept. A delimiter of two characters matches
// only as a whole, and an empty one splits nothing.
TEST(ConsoleTokenizer, SplitsAsTheTableSays) {
    struct Case {
        std::string text, delimiter;
        bool empty;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a||b", "|", false, {"a", "b"}},
        {"a||b", "|", true, {"a", "", "b"}},
        {"a| |b", "|", false, {"a", "b"}},
        {"a| ", "|", false, {"a", " "}},
        {"a|", "|", false, {"a"}},
        {"a|", "|", true, {"a", ""}},
        {"a--b--c", "--", false, {"a", "b", "c"}},
        {"a-b", "--", false, {"a-b"}},
        {"a|\t|b", "|", false, {"a", "\t", "b"}},
        {"", "|", false, {}},
        {"", "|", true, {""}},
        {"a|b", "", false, {"a|b"}},
    };
    for (const auto& c : cases) {
        ConsoleTokenizer t(c.text, c.delimiter);
        t.setReturnEmptyTokens(c.empty);
        std::vector<std::string> got;
        for (int i = 0; i < t.count(); ++i) got.push_back(t.getToken(i));
        EXPECT_EQ(got, c.tokens) << "'" << c.text << "' at '" << c.delimiter << "' empty=" << c.empty;
    }
    // An index outside the tokens gives an empty string, below zero as well as past the end.
    // Changing the flag on a tokenizer already in use recounts its tokens.
    ConsoleTokenizer t("a||b", "|");
    EXPECT_EQ(t.getToken(5), "");
    EXPECT_EQ(t.getToken(-1), "");
    t.setReturnEmptyTokens(true);
    EXPECT_EQ(t.count(), 3);
    t.setReturnEmptyTokens(false);
    EXPECT_EQ(t.count(), 2);
}

// States and Windows error codes share one integer: 1, 4 and 7 are service states, while 1060
// means that the service does not exist. A number without a text gives an empty string.
TEST(ServiceRoutines, TextsOfStatesAndCodes) {
    EXPECT_EQ(serviceErrorText(1058), "The service has been disabled.");
    EXPECT_EQ(serviceErrorText(1053), "The service did not respond to the start request in a timely fashion.");
    EXPECT_EQ(serviceErrorText(2), "");
    EXPECT_EQ(serviceStateText(4, true), "Running");
    EXPECT_EQ(serviceStateText(1, false), "The service is not running.");
    EXPECT_EQ(serviceStateText(7, false), "The service is paused.");
    EXPECT_EQ(serviceStateText(1060, true), "");
}

TEST(ServiceRoutines, WaitsAreBoundedPauseFirstOnStopAndEndOnAFailedQuery) {
    fake::Services sc;
    quellon::ui::ScriptedUi ui;
    sc.states["S"] = 1;
    EXPECT_EQ(startServiceAndWait(sc, ui, "S", 60s), 0);
    EXPECT_EQ(sc.states["S"], 4);
    EXPECT_GT(ui.processed, 0);  // the windows kept painting

    // Cleared so that the sum below holds the stop's pauses alone and not those of the start
    // before it.
    ui.slept = 0ms;
    EXPECT_EQ(stopServiceAndWait(sc, ui, "S", 60s), 0);
    EXPECT_GE(ui.slept, 5000ms);  // the first look comes after the pause
    EXPECT_EQ(sc.states["S"], 1);

    sc.hang = true;  // stays start pending
    auto began = quellon::os::now();
    // A service that stays start pending ends the wait with 1053, the Windows code for a start
    // that timed out. The bound leaves 2 s over the 30 s limit.
    EXPECT_EQ(startServiceAndWait(sc, ui, "S", 30s), 1053);
    EXPECT_LE(quellon::os::now() - began, 32s);

    sc.hang = false;
    sc.states["S"] = 4;
    sc.queryError = 5;  // access denied inside the wait: the wait ends with it
    EXPECT_EQ(stopServiceAndWait(sc, ui, "S", 60s), 5);
    EXPECT_EQ(queryServiceState(sc, "S"), 5);
    sc.queryError = 0;
    EXPECT_EQ(startServiceAndWait(sc, ui, "missing", 60s), 1060);
    EXPECT_EQ(getServiceDisplayText(sc, "missing"), "<Unknown>");
}

TEST(WindowPosition, MissingOrBadValuesGiveTheDefaultAndMaximisedStoresACentredBox) {
    fake::TempRegistry reg;
    EXPECT_FALSE(loadWindowPosition());
    reg.reg().setValue(centralKey, "Other", std::string("x"));  // a tool's installer made the key alone
    EXPECT_FALSE(loadWindowPosition());
    saveWindowPosition({0, -20, 30, 400, 600}, 1024, 768);
    EXPECT_EQ(loadWindowPosition(), (WindowPosition{0, -20, 30, 400, 600}));
    // One value that is not a number spoils the whole position, although the other four are still
    // good.
    reg.reg().setValue(centralKey, "WindowPosWidth", std::string("wide"));
    EXPECT_FALSE(loadWindowPosition());
    // State 2 ignores the given 700 by 1000 box and stores one 580 wide and 320 high, centred on
    // the screen passed in: left 222, top 224.
    saveWindowPosition({2, 0, 0, 700, 1000}, 1024, 768);
    EXPECT_EQ(loadWindowPosition(), (WindowPosition{2, (1024 - 580) / 2, (768 - 320) / 2, 320, 580}));
}

// The box lists only the path from the root to the selected node, while choose() answers with an
// index into the whole tree, counted depth first. Here root is 0, server 1, tools 2, app 3 and
// services 4, so row 2 of the box, the application, comes back as 3.
TEST(NavigateBox, ListsThePathAndReportsOnlyAChangedChoice) {
    Node root(NodeKind::Root, "root", 0, 0);
    Node* a = root.add(std::make_unique<Node>(NodeKind::Server, "server", 1, 1));
    a->add(std::make_unique<Node>(NodeKind::Tools, "tools", 10, 4));
    Node* b = a->add(std::make_unique<Node>(NodeKind::Application, "app", 6, 6));
    Node* c = b->add(std::make_unique<Node>(NodeKind::Services, "services", 15, 4));
    NavigateBox box;
    box.loadFromTree(&root, c);
    ASSERT_EQ(box.items().size(), 4u);
    EXPECT_EQ(box.items()[0].text, "root");
    EXPECT_EQ(box.items()[3].level, 3);
    EXPECT_EQ(box.items()[3].image, 4);
    EXPECT_EQ(box.lastIndex(), 3);
    EXPECT_EQ(box.choose(3), std::nullopt);
    EXPECT_EQ(box.choose(1), 1);
    EXPECT_EQ(box.choose(1), std::nullopt);
    EXPECT_EQ(box.choose(2), 3);  // tools come before the application
    EXPECT_EQ(nodeAt(&root, 3), b);
    box.loadFromTree(&root, nullptr);
    EXPECT_TRUE(box.items().empty());
}

TEST(RunCommandLine, SplitsLikeAWindowsProgramAndReportsErrnoOrExitCode) {
    EXPECT_EQ(splitCommandLine(R"(notepad "C:\a b\x.log" c)"), (std::vector<std::string>{"notepad", R"(C:\a b\x.log)", "c"}));
    // Three backslashes before a quote give one backslash and a literal quote, a doubled quote
    // inside a quoted part gives one quote, and a backslash with no quote after it stays.
    EXPECT_EQ(splitCommandLine(R"(a\\\"b "c""d" e\f)"), (std::vector<std::string>{R"(a\"b)", R"(c"d)", R"(e\f)"}));
    EXPECT_EQ(splitCommandLine("  "), std::vector<std::string>{});
    EXPECT_EQ(runCommandLine("no-such-program-anywhere x", false, true), 2);
    EXPECT_EQ(runCommandLine("sh -c \"exit 3\"", false, true), 3);
    EXPECT_EQ(runCommandLine("true", true, false), 0);
    // No shell: the text after a semicolon is an argument, not a command.
    EXPECT_EQ(runCommandLine("echo ; false", false, true), 0);
}

TEST(ServerProperties, TheEventFileOpensOnlyWhenItExistsAndAFailureSaysWhy) {
    fake::TempRegistry reg;
    quellon::ui::ScriptedUi ui;
    showEventFile((reg.dir() / "none.log").string(), ui);
    EXPECT_TRUE(ui.shown.empty());
    std::string log = (reg.dir() / "QLServer.log").string();
    std::ofstream(log) << "started\n";
    ::setenv("QUELLON_OPENER", "no-such-opener-anywhere", 1);
    // The log exists by now, so the error text in the message is about the opener, which was just
    // set to a program that cannot be found.
    showEventFile(log, ui);
    ::unsetenv("QUELLON_OPENER");
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Server log event file \"" + log +
                                                   "\" cannot be opened.\r\nError: No such file or directory"});
}
