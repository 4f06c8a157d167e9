/*
 * Checks the settings parser, the replay's escaping, the private file writer and WizardRun within
 * one process. The WizardRun tests register a fake plug-in class under a progID, and the run
 * creates its instances by that name as it would real ones. Since a test never holds those
 * instances, it steers and observes them through one global, which the fixture resets before each
 * test. The fixture also records panel and work events in one list, so a test can compare their
 * exact order.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "outside/wizardhost/host_settings.h"
#include "outside/wizardhost/replay.h"
#include "outside/wizardhost/wizard_run.h"
#include "lib/htable.h"
#include "platform/automation/factory.h"
#include "platform/ui/scripted_ui.h"
#include "wizard/contract/plugin_base.h"

namespace quellon::wizardhost {
namespace {

TEST(HostSettings, ValuesAndPluginsInOrder) {
    // The input mixes the awkward cases: a comment, a blank line, a value that itself holds an
    // equals sign, and a CRLF ending. Password=a=b must split at the first equals sign, giving the
    // value a=b.
    HostSettings s = parseHostSettings(
        "; the wizard\n[wizardInitList]\nUser=quellon\nPassword=a=b\nEN.1=WEB-\n\n[Plugins]\nA.One\r\nB.Two\n", "W.ini");
    ASSERT_EQ(s.values.size(), 3u);
    EXPECT_EQ(s.values[1], (std::pair<std::string, std::string>{"Password", "a=b"}));
    EXPECT_EQ(s.plugins, (std::vector<std::string>{"A.One", "B.Two"}));
}

// Lines are counted from 1, headers included. The last case carries no line number, because a
// missing plug-in is a fault of the whole file.
TEST(HostSettings, BadFilesNameTheFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"User=x\n", "W.ini:1: a line before the first section"},
        {"[Plugins]\nA.One\n[Other]\n", "W.ini:3: unknown section [Other]"},
        {"[wizardInitList]\nno value\n", "W.ini:2: expected key=value, not 'no value'"},
        {"[Plugins\n", "W.ini:1: a section name without its closing bracket"},
        {"[Plugins]\nA One\n", "W.ini:2: a progID is one word: 'A One'"},
        {"[wizardInitList]\nUser=x\n", "W.ini: no plug-in under [Plugins]"},
    };
    for (const Case& c : cases) {
        try {
            parseHostSettings(c.text, "W.ini");
            // Reached only when the parser accepts the text; the text is printed to tell which
            // case it was.
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_THROW(readHostSettings("/nonexistent/W.ini"), std::runtime_error);
}

TEST(WizardRun, KeyLinesComeFirstAndPartsAreSeparatedByABlankLine) {
    // The empty part vanishes without leaving a blank line, k=v moves ahead of both sections, [A]
    // stays before [B], and the last part gains the line end it lacked.
    EXPECT_EQ(WizardRun::join({"[A]\r\nx=1\r\n", "", "k=v\r\n", "[B]\r\ny=2"}),
              "k=v\r\n\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
}

TEST(Replay, EscapesRoundTrip) {
    const std::string text = "a\\b\"c\r\n\t\x01\xE2\x80\xA2";
    // Byte 1 has no short escape and becomes \x01 in two hex digits, while the bytes of the UTF-8
    // bullet are left as they are.
    EXPECT_EQ(escape(text), "a\\\\b\\\"c\\r\\n\\t\\x01\xE2\x80\xA2");
    EXPECT_EQ(unescape(escape(text)), text);
    // One hex digit is no complete escape: the backslash is dropped and the rest is kept as text.
    EXPECT_EQ(unescape("\\x4"), "x4");
}

TEST(WizardRun, TheFileIsReadableByItsOwnerOnly) {
    const std::string path = ::testing::TempDir() + "/private.ini";
    writePrivateFile(path, "Password=x\r\n");
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The folder does not exist, so opening the temporary file beside the target already fails.
    EXPECT_THROW(writePrivateFile("/nonexistent/dir/app.ini", "x"), std::runtime_error);
    std::filesystem::remove(path);
}

// A plug-in of two panels whose lines and result code a test sets.
struct FakeScript {
    std::string lines = "[A]\r\nx=1\r\n";
    int32_t code = 0;
    int killed = 0;
};
// Shared by all fake instances, so killed counts calls across every plug-in of a run.
FakeScript fake;

class FakePlugin final : public wizard::PluginBase {
public:
    FakePlugin() : PluginBase("Fake") {
        form_.setFrameCount(2);
        form_.add(ui::ControlKind::TextBox, "v", 0);
        // Both controls sit on frame 0, the one in front right after a run is constructed.
        form_.add(ui::ControlKind::Label, "l", 0, "Wait please ...");
    }
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info =
            wizard::wizardMembers(ClassInfo::of<FakePlugin>("Test.Fake", "{0D1F0000-0000-0000-0000-00000000B001}"));
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    // Keeps the globals table because hasWork later reads wizardPath from it.
    void init(const Variant& g, const Variant&) override { globals_ = g; }
    int32_t getPanelCount() override { return 2; }
    bool hasPrevPanel() override { return panel_ > 0; }
    bool hasNextPanel() override { return panel_ < 1; }
    int32_t showPrevPanel() override { return show(panel_ - 1); }
    int32_t showNextPanel() override { return show(panel_ + 1); }
    int32_t showFirstPanel() override { return show(0); }
    int32_t showLastPanel() override { return show(1); }
    // Offers one step until doWork has run. With the folder /w the title becomes "Step of /w".
    bool hasWork(InOut<std::string> d) override {
        if (worked_) return false;
        d = std::string("Step of ") + wizard::tableValue(globals_, "wizardPath").toText();
        return true;
    }
    int32_t doWork() override {
        worked_ = true;
        // A nonzero code, which lets the test see that the run reports it and still goes on to the
        // next plug-in.
        return 7;
    }
    // The text is filled in even when the code reports a failure, so the caller must go by the
    // code.
    int32_t getResultFile(InOut<Variant> text) override {
        text = Variant(fake.lines);
        return fake.code;
    }
    void kill() override { ++fake.killed; }
    int32_t getWorkCount() override { return 1; }
    Variant getWorkDescriptions() override { return makeArray({Variant(std::string("fake"))}); }

private:
    // panel_ and the form's front frame have to change together: paging decides by panel_, while
    // WizardRun reports the frame.
    int32_t show(int p) {
        panel_ = p;
        form_.bringToFront(p);
        return 0;
    }
    int panel_ = 0;
    bool worked_ = false;
};

class WizardRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Undoes the lines, code and kill count an earlier test left in the global.
        fake = FakeScript{};
        ::setenv("QUELLON_REGISTRY", (::testing::TempDir() + "/no-such.reg").c_str(), 1);
        // WizardRun's constructor creates its tables as QApLib.HTable, so that class must be
        // registered as well as the fake.
        registerClassObject(THTable::staticClassInfo());
        registerClassObject(FakePlugin::staticClassInfo());
        out = ::testing::TempDir() + "/run.ini";
        // A file left by an earlier test would defeat the check that nothing was written.
        std::filesystem::remove(out);
        events.panel = [this](const std::string& p, int n) { seen.push_back(p + " " + std::to_string(n)); };
        events.work = [this](const std::string& t, int32_t c) { seen.push_back(t + " = " + std::to_string(c)); };
    }
    void TearDown() override {
        revokeClassObject(FakePlugin::staticClassInfo());
        revokeClassObject(THTable::staticClassInfo());
    }
    // Naming the same progID twice gives two separate instances, enough to page across a plug-in
    // boundary.
    HostSettings settings{{{"LogFile", "w.log"}}, {"Test.Fake", "Test.Fake"}};
    ui::ScriptedUi ui;
    Events events;
    std::vector<std::string> seen;
    std::filesystem::path out;
};

TEST_F(WizardRunTest, PagingLeavesAPluginBothWaysAndFinishWritesTheJoinedLines) {
    WizardRun run(settings, "/w", {}, out, ui, events);
    run.next();  // panel 1 of the first
    run.next();  // the second's first panel
    run.back();  // back into the first's last panel
    run.next();
    run.next();
    run.next();  // past the last: the summary
    EXPECT_EQ(run.stage(), WizardRun::Stage::Summary);
    EXPECT_EQ(run.summary(), (std::vector<std::string>{"fake", "fake"}));
    run.next();
    EXPECT_EQ(run.stage(), WizardRun::Stage::Done);
    // The constructor reports the first panel, and the five moves that end on a panel add one
    // entry each. Reaching the summary adds none; the last two entries are the work steps.
    EXPECT_EQ(seen, (std::vector<std::string>{"Test.Fake 0", "Test.Fake 1", "Test.Fake 0", "Test.Fake 1",
                                              "Test.Fake 0", "Test.Fake 1", "Step of /w = 7", "Step of /w = 7"}));
    std::ifstream in(out, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "[A]\r\nx=1\r\n\r\n[A]\r\nx=1\r\n");
    // The run is still in scope here, so both kills come from finishing and not from its
    // destructor.
    EXPECT_EQ(fake.killed, 2);
}

TEST_F(WizardRunTest, ShowPrintsWhatTheOperatorSees) {
    WizardRun run(settings, "/w", {}, out, ui, events);
    std::ostringstream printed;
    act(run, "set v typed", printed);
    act(run, "show v", printed);
    act(run, "show l", printed);
    EXPECT_EQ(printed.str(), "control v = typed\ncontrol l = Wait please ...\n");
}

TEST_F(WizardRunTest, AFailingPluginIsNamedAndNothingIsWritten) {
    WizardRun run(settings, "/w", {}, out, ui, events);
    // Four moves: panel 1, the second plug-in's panels 0 and 1, then the summary.
    for (int i = 0; i < 4; ++i) run.next();
    // Read only when getResultFile is called, so setting it after paging is early enough.
    fake.code = 5;
    try {
        run.finish();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "plug-in Test.Fake could not give its lines (error 5): nothing was written");
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(WizardRunTest, AnUnregisteredProgIdIsNamed) {
    settings.plugins.push_back("No.Such");
    try {
        WizardRun run(settings, "/w", {}, out, ui, events);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("plug-in No.Such cannot be created: ")) << e.what();
    }
    // This class can be created but does not implement the plug-in interfaces, which takes the
    // constructor's other error path.
    settings.plugins = {"QApLib.HTable"};
    EXPECT_THROW(WizardRun(settings, "/w", {}, out, ui, events), std::runtime_error);
}

}  // namespace
}  // namespace quellon::wizardhost
