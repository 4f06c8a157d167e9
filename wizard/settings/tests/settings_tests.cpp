/*
 * Runs the settings plug-in the way a wizard host would: init takes a table of globals and a table
 * of presets, then the tests read the form's controls, page through the panels and compare the
 * result text. The helpers below take the text out of the plug-in, so a test states its input
 * table and the expected output. Presets go in during init, which is why a test calls it before
 * looking at a box. A new plug-in is made for each set of presets, so that nothing is carried from
 * one case to the next.
 */
#include <gtest/gtest.h>

#include "wizard/contract/tests/wizard_fixture.h"
#include "wizard/settings/settings.h"

namespace quellon::wizard {
namespace {

using testing::table;

// The variable starts with other text, so a getResultFile that appended instead of replacing would
// show up in the comparisons.
std::string resultOf(Settings& s) {
    Variant text = "old text";
    EXPECT_EQ(s.getResultFile(InOut<Variant>(&text)), 0);
    return text.toText();
}

// For a combo this is the text of the selected entry, so the tests compare "Czech" and not a list
// position.
std::string field(Settings& s, const char* name) { return s.form()[name].text(); }

TEST(Settings, DefaultsWithoutKeysGiveTheWholeFile) {
    Settings s;
    // The closing backslash goes before the path is used: QLAppPath becomes C:\Apps\Shop and
    // WebPath is that plus \Web.
    s.init(table({{"wizardPath", "C:\\Apps\\Shop\\"}}), table());
    EXPECT_EQ(resultOf(s),
              "[Paths]\r\nQLAppPath=C:\\Apps\\Shop\r\nWebPath=C:\\Apps\\Shop\\Web\r\n\r\n"
              "[Blob Storage Manager]\r\nBlobStoragePath=BlobStorage\r\nBlobStorageClearInterval=1\r\n"
              "BlobStorageOlderThan=1\r\n\r\n[Log Manager]\r\nMaxLinesCount=1000\r\nWriteLogLevel=2\r\n"
              "ShowLogLevel=4\r\nStopLogLevel=4\r\n\r\n[Session]\r\nSessionClassName=QAp.QApSession\r\n"
              "MaxSessionCount=5\r\nMinSessionCount=1\r\nStartSessionCount=1\r\nSessionTimeout=5\r\n"
              "DefaultLanguage=EN\r\nkeySetParamName=keySet\r\n");
    // Asking twice must give the same text; building it may not use up or change any state.
    EXPECT_EQ(resultOf(s), resultOf(s));
    Variant summary = s.getWorkDescriptions();
    std::vector<std::string> texts;
    for (const Variant& v : summary.array().elements()) texts.push_back(v.toText());
    // The summary covers only the session counts and the timeout, behind an empty first element;
    // the class name and the language appear in the file alone.
    EXPECT_EQ(texts, (std::vector<std::string>{"", "[Session]", "MaxSessionCount=5", "MinSessionCount=1",
                                                "StartSessionCount=1", "SessionTimeout=5"}));
}

TEST(Settings, PresetsAreNormalizedInTheirLimits) {
    // Values below a box's lower limit are raised to it (50 lines become 100), and text without a
    // number ends there too. Halves go to the even neighbour: 1500.5 gives 1500, 1501.5 gives
    // 1502. Blanks inside a number are skipped and reading stops at the first letter, so " 2 0
    // 07x9" is 2007. vStartCount keeps -2, and numbers beyond 32 bits end at 2147483647.
    struct Case {
        const char* key;
        const char* value;
        const char* box;
        const char* expected;
    } cases[] = {
        {"MaxLinesCount", "50", "vMaxLines", "100"},
        {"MaxLinesCount", "2500", "vMaxLines", "2500"},
        {"MaxLinesCount", "1500.5", "vMaxLines", "1500"},
        {"MaxLinesCount", "1501.5", "vMaxLines", "1502"},
        {"MaxLinesCount", "", "vMaxLines", "100"},
        {"MaxLinesCount", "abc", "vMaxLines", "100"},
        {"MaxLinesCount", " 2 0 07x9", "vMaxLines", "2007"},
        {"MaxSessionCount", "0", "vMaxCount", "1"},
        {"MinSessionCount", "0", "vMinCount", "0"},
        {"SessionTimeout", "-2", "vTimeout", "1"},
        {"StartSessionCount", "-2", "vStartCount", "-2"},
        {"StartSessionCount", "007", "vStartCount", "7"},
        {"MaxSessionCount", "99999999999", "vMaxCount", "2147483647"},
        {"StartSessionCount", "-99999999999", "vStartCount", "2147483647"},
    };
    for (const Case& c : cases) {
        Settings s;
        s.init(table(), table({{c.key, c.value}}));
        // All cases share this line, so the message names the preset that failed.
        EXPECT_EQ(field(s, c.box), c.expected) << c.key << "=" << c.value;
    }
}

TEST(Settings, LevelsAreAlwaysPresetAndLanguagesMatchExactly) {
    // The language code is compared with its case: "cz" is no match for "CZ" and falls back to
    // English, as the unknown "DE" does.
    for (auto [value, expected] : {std::pair{"CZ", "Czech"}, {"cz", "English"}, {"DE", "English"}}) {
        Settings s;
        s.init(table(), table({{"WriteLogLevel", "1"}, {"DefaultLanguage", value}}));
        EXPECT_EQ(field(s, "vWriteLevel"), "Warning");
        EXPECT_EQ(field(s, "vLanguageVersion"), expected) << value;
    }
    Settings s;
    s.init(table(), table({{"DefaultLanguage", "CZ"}}));
    // The file carries the code CZ, not the name Czech that the combo shows.
    EXPECT_NE(resultOf(s).find("DefaultLanguage=CZ\r\n"), std::string::npos);
}

TEST(Settings, WizardPathLosesOneBackslash) {
    // Only one backslash is taken off: a path that ends in two keeps one.
    for (auto [path, expected] : {std::pair{"C:\\A\\", "C:\\A"}, {"C:\\A\\\\", "C:\\A\\"}}) {
        Settings s;
        s.init(table({{"wizardPath", path}}), table());
        EXPECT_EQ(field(s, "vDirectory"), expected);
    }
    Settings s;
    s.init(table(), table());
    EXPECT_EQ(field(s, "vDirectory"), "");
    // Without a wizardPath the directory is empty, and WebPath still gets its \Web part.
    EXPECT_NE(resultOf(s).find("QLAppPath=\r\nWebPath=\\Web\r\n"), std::string::npos);
    // Without usable tables init still presets every panel.
    Settings broken;
    broken.init(Variant(3), Variant());
    EXPECT_EQ(field(broken, "vMaxCount"), "5");
}

TEST(Settings, NumberBoxesKeepDigitsWithTheCaretOnTheSameCharacter) {
    Settings s;
    s.init(table(), table());
    ui::Control& box = s.form()["vMaxCount"];
    // The caret stands behind the "a". Dropping that one character before it moves the caret from
    // 2 to 1, still in front of the "2".
    box.type("1a2", 2);
    EXPECT_EQ(box.text(), "12");
    EXPECT_EQ(box.caret(), 1);
    box.setText("");
    box.type("5 000", 5);
    EXPECT_EQ(box.text(), "5000");
    EXPECT_EQ(box.caret(), 4);
    box.setText("0");
    // Limits are applied when the box is left, not while typing: 0 becomes the lower limit 1.
    box.lostFocus();
    EXPECT_EQ(box.text(), "1");
}

TEST(Settings, OnlyTheSessionPanelIsShownAndPagingLeavesTheNextPanels) {
    Settings s;
    s.init(table(), table());
    EXPECT_EQ(s.getPanelCount(), 4);
    EXPECT_FALSE(s.hasNextPanel() || s.hasPrevPanel());
    for (auto show : {&Settings::showFirstPanel, &Settings::showLastPanel}) {
        (s.*show)();
        // The indices are current, previous and next. hasPrevPanel and hasNextPanel compare their
        // index with 3, so 2 and 4 make both answer false.
        EXPECT_EQ(s.panels(), (PanelIndices{3, 2, 4}));
        EXPECT_EQ(s.form().frontFrame(), 3);
        EXPECT_FALSE(s.hasNextPanel() || s.hasPrevPanel());
        EXPECT_EQ(s.showNextPanel(), 0);
        EXPECT_EQ(s.showPrevPanel(), 0);
        EXPECT_EQ(s.panels(), (PanelIndices{3, 2, 4}));
    }
}

TEST(Settings, FolderBrowserTakesTheOpenFolderOnOkOnly) {
    Settings s;
    s.init(table({{"wizardPath", "C:\\W\\"}}), table());
    s.form()["bDirectory"].click();
    EXPECT_TRUE(s.browsingDirectory());
    EXPECT_EQ(s.form().frontFrame(), 1);
    s.form()["DirBrowse"].setPath(::testing::TempDir());
    // Cancel throws the chosen folder away: vDirectory keeps the path from init.
    s.form()["bDirCancel"].click();
    EXPECT_EQ(field(s, "vDirectory"), "C:\\W");
    s.form()["bDirectory"].click();
    // No path is set this time. The browser still stands at the folder from before the cancel, and
    // OK takes that one.
    s.form()["bDirOK"].click();
    EXPECT_FALSE(s.browsingDirectory());
    EXPECT_EQ(field(s, "vDirectory"), ::testing::TempDir());
    EXPECT_EQ(s.form()["vDirectory"].toolTip(), ::testing::TempDir());
    EXPECT_EQ(s.form().frontFrame(), 0);
}

TEST(Settings, TheContractIsCalledByDispatchIdAndGlobalsIsAProperty) {
    Ref<Object> o = Settings::staticClassInfo().createInstance();
    const ClassInfo& info = *o->classInfo();
    const char* names[] = {"init", "getPanelCount", "hasPrevPanel", "hasNextPanel", "showPrevPanel",
                           "showNextPanel", "showFirstPanel", "showLastPanel", "hasWork", "doWork",
                           "getResultFile", "kill", "getWorkCount", "getWorkDescriptions"};
    // Dispatch ids run from 1 to 14 in the order of the names. A caller bound to the numbers would
    // reach another method if one were moved or inserted.
    for (int id = 1; id <= 14; ++id) EXPECT_EQ(info.idOf(names[id - 1]), id) << names[id - 1];
    Variant globals = table({{"wizardPath", "C:\\W"}});
    o->call("init", {globals, table()});
    EXPECT_EQ(o->invoke(2, CallKind::Method, {}).toI4(), 4);
    Variant text, description = "kept";
    EXPECT_EQ(o->call("getResultFile", {Variant::byRef(text)}).toI4(), 0);
    EXPECT_TRUE(text.toText().starts_with("[Paths]\r\nQLAppPath=C:\\W\r\n"));
    EXPECT_FALSE(o->call("hasWork", {Variant::byRef(description)}).toBool());
    // With no work to report, hasWork leaves the caller's description as it was.
    EXPECT_EQ(description.toText(), "kept");
    EXPECT_EQ(o->call("Globals").toObject(), globals.toObject());
}

TEST(Settings, AListWithoutSelectionStopsTheFileThere) {
    Settings s;
    s.init(table(), table());
    // Position -1 means no selection. ShowLogLevel then has no value to write, so the call returns
    // nonzero and the text ends with the line before it.
    s.form()["vShowLevel"].setListIndex(-1);
    Variant text;
    EXPECT_NE(s.getResultFile(InOut<Variant>(&text)), 0);
    EXPECT_TRUE(text.toText().ends_with("WriteLogLevel=2\r\n"));
}

}  // namespace
}  // namespace quellon::wizard
