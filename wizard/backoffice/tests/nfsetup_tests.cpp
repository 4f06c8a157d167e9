// The back-office setup plug-in on a connector service in memory: init and its
// defaults, the panel checks and skips, the ERP lists, the work's rows and
// messages, and its lines of the initialization file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/ui/scripted_ui.h"
#include "wizard/backoffice/nfsetup.h"
#include "wizard/backoffice/tests/fake_connector.h"
#include "wizard/backoffice/work_rows.h"
#include "wizard/contract/tests/wizard_fixture.h"

namespace quellon::wizard {
namespace {

namespace fs = std::filesystem;
using testing::FakeConnector;
using testing::Row;
using testing::table;

// Same order as the arguments of tables(), which pairs names and numbers by index; change one and
// the other must follow.
constexpr const char* kTables[] = {"vWebusers", "vWebpermissions", "vWebcomponents", "vWebsetup", "vWeblocations"};

// An ERP company as the import leaves it: the web tables, the series, the
// journal templates and their batches.
void company(FakeConnector& erp) {
    // These match the default numbers in tables(), so the table check passes until a test erases
    // one or types another number.
    erp.existing = {50000, 50001, 50002, 50003, 50004};
    // Six series, which gives each series combo six items. Fields 1 and 2 become the item text, so
    // CUST shows as "CUST - CUST series".
    for (const char* code : {"CUST", "S-QUO", "S-ORD", "VEND", "ITEM", "RES"})
        erp.rows[308].push_back({{1, std::string(code)}, {2, std::string(code) + " series"}});
    erp.rows[80] = {{{1, std::string("CASH")}, {2, std::string("Cash")}},
                    {{1, std::string("GENERAL")}, {2, std::string("General")}}};
    // Field 1 is the template a batch belongs to, field 2 the batch and field 3 its description.
    // CASH has two batches so that a preselected BANK can be told from a mere first item, and G1
    // shows whether the list was filtered by template.
    erp.rows[232] = {{{1, std::string("CASH")}, {2, std::string("DEFAULT")}, {3, std::string("Default")}},
                     {{1, std::string("CASH")}, {2, std::string("BANK")}, {3, std::string("Bank")}},
                     {{1, std::string("GENERAL")}, {2, std::string("G1")}, {3, std::string("General 1")}}};
    erp.rows[82] = {{{1, std::string("TRANSFER")}, {2, std::string("Transfer")}}};
    erp.rows[233] = {{{1, std::string("TRANSFER")}, {2, std::string("DEFAULT")}, {3, std::string("Default")}}};
}

// gtest builds a new fixture for each test, so the plug-in, the scripted answers and the
// connector's rows start afresh. Tests play the ERP by changing erp directly before or between
// panel calls.
class NFSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / "nfsetup-tests";
        // The folder name is fixed, so what an earlier test wrote has to go first: the tests look
        // at which files exist here.
        fs::remove_all(dir);
        fs::create_directories(dir);
        company(*erp);
        plugin.setUi(&ui);
    }
    // The wizard's own defaults, which rank below the list handed to init(). The number after
    // "EN." is that of the setup combo: "EN.19" = BANK makes vQLSetupF19 show "BANK - Bank" when
    // the setup row holds nothing for it.
    Variant wizardSettings() {
        return table({{"Form1", "50010"},
                      {"Form2", "50011"},
                      {"Form3", "50012"},
                      {"Form4", "50013"},
                      {"Form5", "50014"},
                      {"EN.10", "CUST"},
                      {"EN.18", "CASH"},
                      {"EN.19", "BANK"},
                      {"EN.41", "TRANSFER"},
                      {"EN.42", "DEFAULT"},
                      {"NewStatus", "New"}});
    }
    // Builds the globals anew, so a test that calls this twice loses its changes to them. initList
    // carries the application's values; with an empty one no table number is known and the object
    // file box is ticked.
    void start(Variant initList = table(), bool connector = true) {
        globals = table({{"wizardInitList", wizardSettings()}, {"wizardPath", dir.string()}});
        // The connector must be in the globals before init(). Without it the plug-in still starts,
        // and the lack shows as error 4000 at the first read.
        if (connector) objectOf(globals).call("add", {"NFConnector", Variant(Ref<Object>(erp))});
        plugin.init(globals, initList);
        plugin.showFirstPanel();
    }
    ui::Control& c(const std::string& name) { return plugin.form()[name]; }
    int panel() const { return plugin.panels().current; }
    void tables(const char* a = "50000", const char* b = "50001", const char* cc = "50002", const char* d = "50003",
                const char* e = "50004") {
        const char* n[] = {a, b, cc, d, e};
        // Sets the texts without moving the panels, so it also serves to change numbers once a
        // later panel is open.
        for (int i = 0; i < 5; ++i) c(kTables[i]).setText(n[i]);
    }
    // From a fresh init with the box ticked to panel 5, the file written and imported.
    void toSeries() {
        // An init list without table numbers ticks the box, and that is what brings up panels 2 to
        // 4. The path is 0, 1, 2, 3, 4, 5, with each panel's fields filled before it is left;
        // leaving 3 writes the file and leaving 4 checks the tables and reads the lists.
        start();
        tables();
        plugin.showNextPanel();
        c("vToProcess36").setText("50100");
        c("vToProcess38").setText("50200");
        plugin.showNextPanel();
        plugin.showNextPanel();
        plugin.showNextPanel();
        // An ASSERT_ macro returns from the function it stands in, so this helper must stay void.
        // The message boxes shown so far are printed, as they name the check that stopped the
        // path.
        ASSERT_EQ(panel(), 4) << ::testing::PrintToString(ui.texts());
        plugin.showNextPanel();
        ASSERT_EQ(panel(), 5) << ::testing::PrintToString(ui.texts());
    }
    std::vector<std::string> messages() { return ui.texts(); }
    // Counts from the start of the test. To prove that something was or was not read, tests take
    // the count before and compare it with the count after.
    size_t calls(const std::string& member, int32_t table) {
        size_t n = 0;
        for (const auto& call : erp->calls) n += call.member == member && call.table == table;
        return n;
    }

    fs::path dir;
    ui::ScriptedUi ui;
    Ref<FakeConnector> erp = make<FakeConnector>();
    Variant globals;
    // Declared last and so destroyed first, while the ui it points to and the connector are still
    // alive.
    NFSetup plugin;
};

TEST_F(NFSetupTest, InitWithoutTableNumbersLocksTheObjectFileAndOffersFiveSteps) {
    // One of the five table numbers is given and four are missing, which is enough to tick the box
    // and hold it ticked.
    start(table({{"Webusers", "50000"}, {"NewStatus", "Fresh"}, {"LanguageVersion", "CZ"}}));
    EXPECT_EQ(c("vWebusers").text(), "50000");
    EXPECT_EQ(c("vText1").text(), "Fresh") << "the application's value wins over the wizard's";
    EXPECT_TRUE(c("vCreateObjectFile").checked());
    c("vCreateObjectFile").setChecked(false);
    EXPECT_TRUE(c("vCreateObjectFile").checked()) << "the box cannot be cleared";
    EXPECT_EQ(c("vLanguageVersion").listIndex(), 0);
    EXPECT_EQ(c("vFileName").text(), (dir / "Objects.txt").string());
    EXPECT_EQ(plugin.getWorkCount(), 5);
    std::vector<std::string> titles;
    // hasWork() writes the step's title through this variant. The starting text would show up
    // below if no title were written at all.
    Variant title("unchanged");
    while (plugin.hasWork(InOut<std::string>(&title))) {
        titles.push_back(title.toText());
        // doWork() moves on to the next step, so the loop ends after five rounds. Its result is
        // not looked at: a step that fails is also used up, and only the titles matter here.
        plugin.doWork();
    }
    EXPECT_EQ(title.toText(), "Recording number series settings to Quellon Setup table") << "the last title stays";
    EXPECT_EQ(titles, (std::vector<std::string>{"Filling in Quellon Components table",
                                                "Adding a record for an anonymous user to Quellon Users table",
                                                "Creating QUELLON user group", "Setting permissions for QUELLON user group",
                                                "Recording number series settings to Quellon Setup table"}));

    // A path that ends with its separator gets no second one; "cz" is no language code.
    globals = table({{"wizardPath", dir.string() + "/"}});
    // A second init on the same plug-in. These globals hold no wizardInitList, so neither list
    // names NewStatus and the text from the first init stays. The language codes are matched by
    // case: "CZ" gave index 0, "cz" falls to index 1, which is EN.
    plugin.init(globals, table({{"LanguageVersion", "cz"}}));
    EXPECT_EQ(c("vFileName").text(), (dir / "Objects.txt").string());
    EXPECT_EQ(c("vLanguageVersion").listIndex(), 1);
    EXPECT_EQ(c("vText1").text(), "Fresh") << "fields keep their text where init has nothing";
}

TEST_F(NFSetupTest, PanelZeroChecksNumbersAndWithoutTheFileTheTables) {
    start(table({{"Webusers", "50000"}, {"Webpermissions", "50001"}, {"Webcomponents", "50002"},
                 {"Websetup", "50003"}, {"Weblocations", "50004"}}));
    // With all five numbers known the box starts clear, and without the object file there is no
    // work to do either.
    EXPECT_FALSE(c("vCreateObjectFile").checked());
    EXPECT_EQ(plugin.getWorkCount(), 0);
    Variant title;
    EXPECT_FALSE(plugin.hasWork(InOut<std::string>(&title)));

    // The same number as vWebusers. Three attempts follow, each with one fault, and the message
    // list shows the order in which they were refused.
    c("vWebsetup").setText("50000");
    plugin.showNextPanel();
    c("vWebsetup").setText("");
    plugin.showNextPanel();
    c("vWebsetup").setText("50003");
    // The numbers are complete and unique again, so what stops the panel now is the lookup of the
    // tables in the ERP.
    erp->existing.erase(50004);
    plugin.showNextPanel();
    EXPECT_EQ(panel(), 0);
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Numbers must be unique", "You must specify all table numbers",
                              "The specified tables have not been found, have the import objects file generated"}));
    EXPECT_EQ(ui.shown.front().caption, "Error");
    EXPECT_EQ(ui.shown.front().icon, ui::Icon::Warning);

    erp->existing.insert(50004);
    plugin.showNextPanel();
    EXPECT_EQ(panel(), 1);
    plugin.showNextPanel();
    EXPECT_EQ(messages().back(), "You must specify all field numbers");
    c("vToProcess36").setText("50100");
    c("vToProcess38").setText("50200");
    plugin.showNextPanel();
    // The second index is where Back leads: from panel 8 to panel 1, as the end of the test
    // confirms.
    EXPECT_EQ(plugin.panels(), (PanelIndices{8, 1, 9})) << "no file: panels 2 to 7 are passed over";
    EXPECT_TRUE(plugin.hasNextPanel());
    plugin.showNextPanel();
    EXPECT_EQ(messages().back(), "You must specify all texts");
    for (int i = 1; i <= 9; ++i) c("vText" + std::to_string(i)).setText("t");
    // No showNextPanel() comes between filling the texts and this check: the answer depends on the
    // fields. It was true while texts were missing, and is false once all nine are there.
    EXPECT_FALSE(plugin.hasNextPanel());
    plugin.showPrevPanel();
    EXPECT_EQ(plugin.panels(), (PanelIndices{1, 0, 2}));
}

TEST_F(NFSetupTest, WithoutAConnectorTheTableCheckFailsWithTheReadingMessage) {
    start(table({{"Webusers", "50000"}, {"Webpermissions", "50001"}, {"Webcomponents", "50002"},
                 {"Websetup", "50003"}, {"Weblocations", "50004"}}),
          false);
    plugin.showNextPanel();
    EXPECT_EQ(panel(), 0);
    // A single message, for the first table: the check stops at the first read that fails instead
    // of reporting all five.
    EXPECT_EQ(messages(), std::vector<std::string>{"During reading occurred error No. 4000 (Table 50000)"});
}

TEST_F(NFSetupTest, FormsPanelIsPresetAndChecked) {
    start();
    tables();
    plugin.showNextPanel();
    c("vLanguageVersion").setListIndex(0);
    c("vToProcess36").setText("50100");
    c("vToProcess38").setText("50200");
    plugin.showNextPanel();
    EXPECT_EQ(panel(), 2);
    EXPECT_EQ(c("vForm5").text(), "50014");
    // The literal is split after \xAD because a hex escape takes in every hex digit that follows,
    // and the D of "Dialogu" is one. The two bytes are the UTF-8 form of an accented i.
    EXPECT_EQ(c("vFunctionName").text(), "NastSkryt\xC3\xAD" "DialoguValidace");
    EXPECT_EQ(c("vFunctionName").toolTip(), c("vFunctionName").text());
    // Equal to the preset of vForm1, so uniqueness is what fails. The next two attempts restore
    // one field before spoiling another, which keeps each message down to one cause.
    c("vForm2").setText("50010");
    plugin.showNextPanel();
    c("vForm2").setText("");
    plugin.showNextPanel();
    c("vForm2").setText("50011");
    c("vFunctionName").setText("");
    plugin.showNextPanel();
    EXPECT_EQ(messages(), (std::vector<std::string>{"Numbers must be unique", "You must specify all form numbers",
                                                    "You must specify function name"}));
    EXPECT_EQ(panel(), 2);
}

TEST_F(NFSetupTest, ObjectFilePanelWritesTheFileOrStaysWithTheError) {
    start();
    tables();
    plugin.showNextPanel();
    c("vToProcess36").setText("50100");
    c("vToProcess38").setText("50200");
    plugin.showNextPanel();
    plugin.showNextPanel();
    ASSERT_EQ(panel(), 3);
    c("vFileName").setText("");
    plugin.showNextPanel();
    EXPECT_EQ(messages().back(), "You must specify File Name");
    // A missing parent folder makes the open fail whatever the user's rights are. The plug-in must
    // pass on the system's own error text and not create the folder.
    const fs::path missing = dir / "no-such-folder" / "Objects.txt";
    c("vFileName").setText(missing.string());
    plugin.showNextPanel();
    EXPECT_EQ(panel(), 3);
    EXPECT_EQ(ui.shown.back().caption, "Error");
    EXPECT_NE(messages().back().find("No such file or directory"), std::string::npos) << messages().back();
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(c("lInfo").visible());

    const fs::path file = dir / "Objects.txt";
    c("vFileName").setText(file.string());
    plugin.showNextPanel();
    EXPECT_EQ(panel(), 4);
    // Binary mode keeps the CR LF pairs as written, so the first line can be checked together with
    // its ending.
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(text.starts_with("OBJECT Table 50000 Quellon Users\r\n"));
    // 50100 was typed on panel 1, so this shows that the field number reaches the generated code.
    EXPECT_NE(text.find("SETRANGE(Field50100, Field50100::\"1\");"), std::string::npos);
    EXPECT_EQ(c("lFrame4").caption(), "Now, import the generated file '" + file.string() +
                                          "' to Navision Financials. It is important to import the file before "
                                          "Wizard's next step. Click the Next button to continue.\r\n\r\nClick the "
                                          "Tutorial button for help.");
}

TEST_F(NFSetupTest, AfterTheImportTheSetupRowIsMadeAndTheListsPreselect) {
    // An ERP before the import. With the box ticked, panel 0 must let the user pass although none
    // of the tables exists yet.
    erp->existing.clear();
    start();
    tables();
    // Leaves panels 0, 1 and 2. The field numbers are set at i = 1, when panel 1 is the one about
    // to be checked; the call after the loop leaves panel 3 and writes the file.
    for (int i = 0; i < 3; ++i) {
        if (i == 1) {
            c("vToProcess36").setText("50100");
            c("vToProcess38").setText("50200");
        }
        plugin.showNextPanel();
    }
    plugin.showNextPanel();
    ASSERT_EQ(panel(), 4);
    plugin.showNextPanel();
    EXPECT_EQ(messages().back(), "The required tables have not been found. Please, import the file at first.");
    EXPECT_EQ(panel(), 4);

    // Plays the import. The same Next that was refused now goes through without any change to the
    // form.
    erp->existing = {50000, 50001, 50002, 50003, 50004};
    plugin.showNextPanel();
    ASSERT_EQ(panel(), 5) << ::testing::PrintToString(messages());
    ASSERT_EQ(erp->rows[50003].size(), 1u) << "the setup row with the blank key";
    // The new row holds all 24 setup fields, though blank, and setupRecord() mirrors it with 24
    // empty strings.
    EXPECT_EQ(erp->rows[50003][0].size(), 24u);
    EXPECT_EQ(plugin.setupRecord(), std::vector<std::string>(24));
    EXPECT_FALSE(c("lInfo4").visible());
    // Defaults from the wizard's settings: the template's batches read before the batch default.
    EXPECT_EQ(c("vQLSetupF10").text(), "CUST - CUST series");
    EXPECT_EQ(c("vQLSetupF10").toolTip(), "CUST - CUST series");
    EXPECT_EQ(c("vQLSetupF18").text(), "CASH - Cash");
    // The list has the two CASH batches and not G1, so it was filtered by the template. BANK is
    // chosen though it is second, which rules out a default to the first item.
    EXPECT_EQ(c("vQLSetupF19").items(), (std::vector<std::string>{"DEFAULT - Default", "BANK - Bank"}));
    EXPECT_EQ(c("vQLSetupF19").text(), "BANK - Bank");
    // The settings have no "EN.11" and the setup row is blank, so nothing is selected even though
    // the list itself was loaded.
    EXPECT_EQ(c("vQLSetupF11").listIndex(), -1);
    EXPECT_EQ(c("vQLSetupF11").items().size(), 6u);
}

TEST_F(NFSetupTest, TheSetupRecordPreselectsAndBatchFiltersAreExactLiterals) {
    // A setup row that exists before the plug-in looks. Its field 18 must win over the wizard's
    // CASH, and it holds an apostrophe and a bar, both of which mean something in an ERP filter.
    erp->rows[50003] = {{{1, std::string()}, {11, std::string("S-QUO")}, {18, std::string("O'B|X")},
                         {19, std::string("B1")}, {41, std::string("TRANSFER")}}};
    erp->rows[80].push_back({{1, std::string("O'B|X")}, {2, std::string("Odd")}});
    erp->rows[232].push_back({{1, std::string("O'B|X")}, {2, std::string("B1")}, {3, std::string("One")}});
    toSeries();
    EXPECT_EQ(c("vQLSetupF11").text(), "S-QUO - S-QUO series");
    EXPECT_EQ(c("vQLSetupF18").text(), "O'B|X - Odd");
    EXPECT_EQ(c("vQLSetupF19").items(), std::vector<std::string>{"B1 - One"});
    EXPECT_EQ(c("vQLSetupF19").text(), "B1 - One");
    bool quoted = false;
    for (const auto& call : erp->calls)
        if (call.table == 232 && !call.filters.empty()) {
            // The value goes in quotes with its apostrophe doubled: O'B|X becomes 'O''B|X'.
            // Unquoted, the bar would read as "or" and the filter would look for two templates.
            EXPECT_EQ(call.filters[0].second, "'O''B|X'");
            quoted = true;
        }
    // Without this the loop would also pass if no filtered read had been made.
    EXPECT_TRUE(quoted);

    // The same template again reads nothing; another one reads its batches, none chosen.
    const size_t reads = calls("GetRecordsetCols", 232);
    c("vQLSetupF18").lostFocus();
    EXPECT_EQ(calls("GetRecordsetCols", 232), reads);
    // The typed start is completed to the full item regardless of case, and that changed template
    // triggers the read of its batches.
    c("vQLSetupF18").setText("gen");
    c("vQLSetupF18").lostFocus();
    EXPECT_EQ(c("vQLSetupF18").text(), "GENERAL - General");
    EXPECT_EQ(c("vQLSetupF19").items(), std::vector<std::string>{"G1 - General 1"});
    EXPECT_EQ(c("vQLSetupF19").listIndex(), -1);

    // A failing read keeps the batch combo empty and reads again next time.
    erp->failures.push_back({"GetRecordsetCols", 232, static_cast<int>(erp->counts[{"GetRecordsetCols", 232}]) + 1, 4000});
    c("vQLSetupF18").setText("CASH");
    c("vQLSetupF18").lostFocus();
    EXPECT_EQ(messages().back(), "During reading occurred error No. 4000 (Table 232)");
    EXPECT_TRUE(c("vQLSetupF19").items().empty());
    // The template has not changed since the failed read, yet the list is read again: a failure
    // must not count as loaded, or the combo would stay empty until another template was chosen.
    c("vQLSetupF18").lostFocus();
    EXPECT_EQ(c("vQLSetupF19").items().size(), 2u);

    // The transfer batches are read whenever their combo gets the focus.
    c("vQLSetupF42").setText("def");
    const size_t transferReads = calls("GetRecordsetCols", 233);
    c("vQLSetupF42").gotFocus();
    EXPECT_EQ(calls("GetRecordsetCols", 233), transferReads + 1);
    // The typed "def" survives the reload and is completed against the fresh list.
    EXPECT_EQ(c("vQLSetupF42").text(), "DEFAULT - Default");
}

TEST_F(NFSetupTest, AFailingListReadKeepsPanelFourAndTheRowMadeBeforeIt) {
    erp->rows[50003].clear();
    // The first read of the batches fails, which comes after the setup row has been made and so
    // leaves that row behind.
    erp->failures.push_back({"GetRecordsetCols", 232, 1, 5000});
    start();
    tables();
    plugin.showNextPanel();
    c("vToProcess36").setText("50100");
    c("vToProcess38").setText("50200");
    bool boxOverNotice = false;
    // Looks at the notice at the moment a box is shown, since its state afterwards would not tell.
    // The |= keeps a single true through later boxes.
    ui.onShown = [&](const ui::ScriptedUi::Shown&) { boxOverNotice |= c("lInfo4").visible(); };
    // From panel 1: three calls reach panel 4 and the fourth is the one that fails there.
    for (int i = 0; i < 4; ++i) plugin.showNextPanel();
    EXPECT_EQ(panel(), 4);
    EXPECT_EQ(messages().back(), "During reading occurred error No. 5000 (Table 232)");
    EXPECT_FALSE(boxOverNotice) << "the notice is hidden before the box";
    EXPECT_EQ(erp->rows[50003].size(), 1u);
    EXPECT_FALSE(plugin.listsLoaded());
    EXPECT_FALSE(c("lInfo4").visible());
}

TEST_F(NFSetupTest, SeriesPanelsSkipAndCheck) {
    toSeries();
    plugin.showPrevPanel();
    // Back from panel 5 goes to panel 2, not to 3 or 4: the file and import panels are passed over
    // in both directions while nothing they depend on has changed.
    EXPECT_EQ(plugin.panels(), (PanelIndices{2, 1, 3}));
    plugin.showNextPanel();
    EXPECT_EQ(panel(), 5) << "unchanged numbers keep the file and the lists";
    plugin.showPrevPanel();
    // The field belongs to panel 1 but can be set from here. Panel 3 then comes back, and passing
    // 3 and 4 again leads to 5.
    c("vToProcess36").setText("50101");  // the file names the field: it is written again
    plugin.showNextPanel();
    EXPECT_EQ(panel(), 3);
    plugin.showNextPanel();
    plugin.showNextPanel();
    EXPECT_EQ(panel(), 5);

    // Another users table: the file again, the tables checked, the lists kept.
    plugin.showPrevPanel();
    c("vWebusers").setText("50009");
    // Taken before the steps below, so that the two comparisons tell a users table change, which
    // reads no list, from a setup table change, which reads the lists once more.
    const size_t seriesReads = calls("GetRecordsetCols", 308);
    plugin.showNextPanel();
    plugin.showNextPanel();
    ASSERT_EQ(panel(), 4);
    plugin.showNextPanel();
    EXPECT_EQ(messages().back(), "The required tables have not been found. Please, import the file at first.");
    erp->existing.insert(50009);
    plugin.showNextPanel();
    EXPECT_EQ(panel(), 5);
    EXPECT_EQ(calls("GetRecordsetCols", 308), seriesReads);
    // Another setup table: its row and the lists are read again.
    plugin.showPrevPanel();
    c("vWebsetup").setText("50008");
    erp->existing.insert(50008);
    // Panels 2, 3 and 4 in turn. 50008 is already in the ERP, so panel 4 does not hold the user
    // back this time.
    for (int i = 0; i < 3; ++i) plugin.showNextPanel();
    EXPECT_EQ(panel(), 5);
    EXPECT_EQ(calls("GetRecordsetCols", 308), seriesReads + 1);
    EXPECT_EQ(erp->rows[50008].size(), 1u);
    EXPECT_EQ(c("vQLSetupF19").items().size(), 2u) << "the default template's batches, read again";
    EXPECT_EQ(c("vQLSetupF19").text(), "BANK - Bank");

    plugin.showNextPanel();
    EXPECT_EQ(messages().back(), "You must specify all series");
    // Fields 10 to 19 are what panel 5 asks for, and 20 and 30 to 37 what panel 6 asks for; index
    // 0 or 1 will do, as the check is for a selection.
    for (int f : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}) c("vQLSetupF" + std::to_string(f)).setListIndex(0);
    plugin.showNextPanel();
    for (int f : {20, 30, 31, 32, 33, 34, 35, 36, 37}) c("vQLSetupF" + std::to_string(f)).setListIndex(1);
    plugin.showNextPanel();
    ASSERT_EQ(panel(), 7);
    c("vQLSetupF40").setListIndex(4);
    c("vQLSetupF50").setListIndex(5);
    // An empty list gets its own message, since the user cannot choose from it and has to add a
    // batch in the ERP.
    c("vQLSetupF42").clearItems();
    plugin.showNextPanel();
    EXPECT_EQ(panel(), 7);
    EXPECT_TRUE(messages().back().starts_with("No Journal Batch item has been found for Journal Batch transfer."))
        << messages().back();
    c("vQLSetupF42").addItem("DEFAULT - Default");
    c("vQLSetupF42").setListIndex(0);
    plugin.showNextPanel();
    EXPECT_EQ(panel(), 8);
}

TEST_F(NFSetupTest, TheWorkWritesItsRowsAndASecondRunTheSame) {
    // The user exists with a set flag in field 6, which the work must reset to 0, while field 8
    // has to come through unchanged.
    erp->rows[50000] = {{{1, std::string("anonymous")}, {2, std::string("old")}, {6, int16_t{1}}, {8, std::string("Kept")}}};
    // The "Stray" right must vanish, as the work replaces this user's rows, while jdoe's must
    // stay: the deletion has to be limited to the one user.
    erp->rows[50001] = {{{1, std::string("anonymous")}, {2, std::string("Stray")}, {3, true}},
                        {{1, std::string("jdoe")}, {2, std::string("I / Items")}, {3, true}}};
    toSeries();
    for (int f : NFSetup::comboFields()) c("vQLSetupF" + std::to_string(f)).setListIndex(0);
    c("vQLSetupF42").setListIndex(-1);  // stays as stored
    // Five steps, then a sixth call that finds nothing left and still returns 0. It is a lambda
    // because the whole run is repeated below.
    auto run = [&] {
        for (int step = 0; step < 5; ++step) EXPECT_EQ(plugin.doWork(), 0) << step;
        EXPECT_EQ(plugin.doWork(), 0) << "no step left";
    };
    run();
    const auto& components = erp->rows[50002];
    ASSERT_EQ(components.size(), 138u);
    EXPECT_EQ(components[10].at(1).toText(), "bCustNew");
    EXPECT_EQ(components[10].at(2).toText(), "S / Customers - New");
    // Reads the rows afresh on each call, so the result of the first run can be compared with that
    // of the second. The order counts too.
    const auto anonymous = [&] {
        std::vector<std::string> objects;
        for (const Row& r : erp->rows[50001])
            if (r.at(1).toText() == "anonymous") {
                EXPECT_FALSE(r.at(3).toBool());
                objects.push_back(r.at(2).toText());
            }
        return objects;
    };
    const std::vector<std::string> objects = anonymous();
    // An ASSERT because the next check copies the first four elements and needs them to exist. 106
    // is the size of componentObjects(); with jdoe's row the table comes to 107.
    ASSERT_EQ(objects.size(), 106u);
    EXPECT_EQ(std::vector<std::string>(objects.begin(), objects.begin() + 4),
              (std::vector<std::string>{"I (Inventory)", "I / Inventory", "I / Items", "I / Items - Delete"}));
    EXPECT_EQ(objects.back(), "S / Quotes - Statistics");
    EXPECT_EQ(erp->rows[50001].size(), 107u) << "the other user's row stays";
    const Row& user = erp->rows[50000][0];
    EXPECT_EQ(user.at(2).toText(), "old") << "the fake leaves a field whose value is empty, as the connector does";
    EXPECT_EQ(user.at(6).toI4(), 0);
    EXPECT_EQ(user.at(8).toText(), "Kept");
    ASSERT_EQ(erp->rows[2000000004].size(), 1u);
    EXPECT_EQ(erp->rows[2000000004][0].at(2).toText(), "Quellon Group");
    const auto& rights = erp->rows[2000000005];
    // 110 rows from roleTableRights() and six more. Those six start at index 110 with the first
    // web table and end at index 115 with table 2000000006.
    ASSERT_EQ(rights.size(), 116u);
    auto flags = [&](size_t i) {
        std::string s;
        // Joins the fields under test into one string, so a wrong flag shows next to the table it
        // belongs to. The table number is the third value, from field 4.
        for (int f : {1, 3, 4, 6, 7, 8, 9, 10}) s += rights[i].at(f).toText() + ",";
        return s;
    };
    EXPECT_EQ(flags(0), "QUELLON,0,3,1,0,0,0,0,");
    EXPECT_EQ(flags(110), "QUELLON,0,50000,1,1,1,1,0,");
    EXPECT_EQ(flags(111), "QUELLON,0,50001,1,0,0,0,0,");
    EXPECT_EQ(flags(115), "QUELLON,0,2000000006,1,0,0,0,0,");
    // Numbers such as 2000000006 need 32 bits, so the type has to be I4 even for a small table
    // number like 3.
    EXPECT_EQ(rights[0].at(4).type(), VarType::I4);
    const Row& setup = erp->rows[50003][0];
    // The combo shows "CUST - CUST series", but only the code before the dash is stored.
    EXPECT_EQ(setup.at(10).toText(), "CUST");
    EXPECT_EQ(setup.at(18).toText(), "CASH");
    EXPECT_EQ(setup.at(42).toText(), "") << "a combo without a selection leaves the field";

    plugin.init(globals, table({{"Webusers", "50000"}}));
    // Starts with an init of its own, which sets the work back to its first step; the ERP rows
    // stay as the first run left them.
    toSeries();
    run();
    // Equal counts after two runs show that the steps replace their rows or find them again. Plain
    // adding would give 276 components here.
    EXPECT_EQ(erp->rows[50002].size(), 138u);
    EXPECT_EQ(anonymous(), objects);
    EXPECT_EQ(erp->rows[2000000004].size(), 1u);
    EXPECT_EQ(erp->rows[2000000005].size(), 116u);
    EXPECT_TRUE(messages().empty()) << ::testing::PrintToString(messages());
}

TEST_F(NFSetupTest, AFailingRowEndsItsStepAndTheNextCallRunsTheNextStep) {
    toSeries();
    // The 50th row fails, so 49 are in the table afterwards: the step stops there and does not
    // take back what it wrote.
    erp->failures.push_back({"PutDocument", 50002, 50, 853270});
    EXPECT_EQ(plugin.doWork(), 853270);
    EXPECT_EQ(erp->rows[50002].size(), 49u);
    EXPECT_EQ(messages(), std::vector<std::string>{"During recording occurred error No. 853270 (Table 50002)"});
    // The failed step counts as done. Calling doWork() again does not repeat it but goes on with
    // the next one.
    EXPECT_EQ(plugin.workStep(), 1);

    // The return value is 0, which would mean success, so the 4000 expected below can only come
    // from the raise.
    erp->failures.push_back({"DeleteRecordset", 50001, 1, 0, true});
    EXPECT_EQ(plugin.doWork(), 4000) << "a call that raises counts as 4000";
    EXPECT_EQ(messages().back(), "During deleting records occurred error No. 4000 (Table 50001)");

    // Set before the third step although it hits the fourth: the group's own row goes to another
    // table, so that step returns 0. The 116th right is the last one, and 115 remain.
    erp->failures.push_back({"PutDocument", 2000000005, 116, 5000});
    EXPECT_EQ(plugin.doWork(), 0);
    EXPECT_EQ(plugin.doWork(), 5000);
    EXPECT_EQ(messages().back(), "During recording occurred error No. 5000 (Table 2000000005)");
    EXPECT_EQ(erp->rows[2000000005].size(), 115u);

    // The last step changes the setup row and does not make it. With no row to change it answers
    // 4001.
    erp->rows[50003].clear();
    EXPECT_EQ(plugin.doWork(), 4001);
    EXPECT_EQ(messages().back(), "During recording occurred error No. 4001 (Table 50003)");
    EXPECT_EQ(plugin.doWork(), 0);
}

TEST_F(NFSetupTest, WithoutAConnectorOrANumberTheWorkWritesNothing) {
    toSeries();
    // The largest 32-bit number is 2147483647. The message still shows the text as typed.
    c("vWebcomponents").setText("99999999999");  // beyond 32 bits
    EXPECT_EQ(plugin.doWork(), 4000);
    EXPECT_EQ(messages().back(), "During deleting records occurred error No. 4000 (Table 99999999999)");
    // Neither a delete on table 0 nor any row: a number that cannot be converted must not reach
    // the connector as 0.
    EXPECT_EQ(calls("DeleteRecordset", 0) + erp->rows[50002].size(), 0u);
    // From here on the plug-in answers 4000 as it does without a connector. The message names
    // table 50000 because the failed first step was used up and the users table is next.
    plugin.kill();
    EXPECT_EQ(plugin.doWork(), 4000);
    EXPECT_EQ(messages().back(), "During reading occurred error No. 4000 (Table 50000)");
}

// Splits at CR LF and drops what follows the last pair, hence the check at the end. For
// "a\r\nb\r\n" start moves from 0 to 3 to 6, which is the size; a last line without its ending
// would leave start short of it.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        out.push_back(text.substr(start, at - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return out;
}

TEST_F(NFSetupTest, ResultFileHasTheBackOfficeLines) {
    start();
    // The old content must be replaced, not added to: the first line below has to be "Webusers=".
    Variant file("stale");
    ASSERT_EQ(plugin.getResultFile(InOut<Variant>(&file)), 0);
    std::vector<std::string> l = lines(file.toText());
    ASSERT_EQ(l.size(), 244u);
    EXPECT_EQ(l[0], "Webusers=");
    EXPECT_EQ(l[7], "LanguageVersion=EN");
    EXPECT_EQ(l[8], "TotalInventoryForBlankLocationCode=0");
    EXPECT_EQ(l[12], "NewStatus=New");
    EXPECT_EQ(l.back(), "KeyC:1=1");
    // Gives a line's position, so that sections can be checked by their distance from a known line
    // and not by absolute numbers.
    auto at = [&](const std::string& s) { return std::find(l.begin(), l.end(), s) - l.begin(); };
    EXPECT_EQ(at("     param1=<QLAppPath>\\Logs\\QLTellmar.log;") - at("     name=Log;"), 3);
    EXPECT_EQ(l[at("[Locales]") + 1], "CZ.DecimalSymbol=,");
    EXPECT_EQ(l[at("EN.DateFormat=yyyy/m/d") + 6], "[ISConnector]");
    EXPECT_EQ(l[at("[NF Keys]") + 1], "Keys=use");

    tables();
    // Only the first of the two field numbers is set. The other keeps its line with nothing after
    // the equals sign, so the lines after it do not shift.
    c("vToProcess36").setText("50100");
    c("vShowAllInventory").setChecked(true);
    c("vLanguageVersion").setListIndex(0);
    c("vText2").setText(" Offer ");
    Variant again;
    ASSERT_EQ(plugin.getResultFile(InOut<Variant>(&again)), 0);
    l = lines(again.toText());
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 10),
              (std::vector<std::string>{"Webusers=50000", "Webpermissions=50001", "Webcomponents=50002",
                                        "Websetup=50003", "Weblocations=50004", "Table36ToProcessField=50100",
                                        "Table38ToProcessField=", "LanguageVersion=CZ",
                                        "TotalInventoryForBlankLocationCode=1", "SilentConversions=1"}));
    // The blanks around the text are kept: texts go to the file as typed.
    EXPECT_EQ(l[13], "SalesQuote= Offer ");
    const Variant described = plugin.getWorkDescriptions();
    // Fewer entries than the file has lines, but LanguageVersion stands at index 7 in both.
    ASSERT_EQ(described.array().elements().size(), 20u);
    EXPECT_EQ(described.array().at(7).toText(), "LanguageVersion=CZ");
    EXPECT_EQ(described.array().at(10).toText(), "[Texts]");
}

TEST_F(NFSetupTest, BrowseButtonSetsTheFileNameAndItsShortenedDisplay) {
    start();
    const std::string before = c("vFileName").text();
    // Queues a cancelled dialog as the answer to the next click.
    ui.file(std::nullopt);
    c("bFileName").click();
    EXPECT_EQ(c("vFileName").text(), before) << "cancelling changes nothing";
    ASSERT_EQ(ui.fileDialogs.size(), 1u);
    EXPECT_EQ(ui.fileDialogs[0].fileName, before);
    EXPECT_EQ(ui.fileDialogs[0].filter,
              "All Files (*.*)|*.*|Navision Financials Text Objects Files (*.txt)|*.txt");
    const std::string chosen = "/srv/a/rather/long/path/of/folders/for/the/object/file/of/the/erp/Objects.txt";
    ui.file(chosen);
    c("bFileName").click();
    EXPECT_EQ(c("vFileName").text(), chosen);
    EXPECT_EQ(c("showFileName").caption(), shortenPath(chosen));
    // The caption may lose folders, so the tool tip has to carry the whole path.
    EXPECT_EQ(c("showFileName").toolTip(), chosen);
    EXPECT_TRUE(c("showFileName").caption().starts_with("/.../")) << c("showFileName").caption();
}

TEST_F(NFSetupTest, TutorialStartsFromTheWizardsFolderWithoutAShell) {
    start();
    c("bTutorial").click();  // no such program: nothing happens
    const fs::path program = dir / "Tutorial.exe", marker = dir / "started";
    // The script writes to started.new and then renames it, so the marker appears with its content
    // complete and the loop below cannot read half a file. The stream is a temporary, closed at
    // the end of the statement, as a program still open for writing may refuse to start.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/started.new\"\n"
                              "mv \"$(dirname \"$0\")/started.new\" \"$(dirname \"$0\")/started\"\n";
    fs::permissions(program, fs::perms::owner_all);
    c("bTutorial").click();
    // The program runs on its own after the click, so the test polls for the marker: 100 rounds of
    // 20 ms, about two seconds at most.
    for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(marker);
    // The first argument must be the whole path of the ini file, in one piece.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), (dir / "Tutorial.ini").string());
    EXPECT_TRUE(messages().empty());
}

TEST(SetupPanels, FilterShortenMatch) {
    struct Typed {
        std::string text;
        int caret;
        std::string kept;
        int caretAfter;
    };
    ui::Form form;
    ui::Control& box = form.add(ui::ControlKind::TextBox, "b", 0);
    // Letters and leading zeros go, and the caret moves left by the characters removed before it:
    // "12a3" with the caret at 4 becomes "123" with it at 3, and "0050" becomes "50" with it at 2.
    // All zeros leave an empty box.
    for (const Typed& t : {Typed{"12a3", 4, "123", 3}, Typed{"x123", 1, "123", 0}, Typed{"000", 3, "", 0},
                           Typed{"0050", 4, "50", 2}}) {
        box.type(t.text, t.caret);
        NFSetup::filterNumericInput(box);
        EXPECT_EQ(box.text(), t.kept) << t.text;
        EXPECT_EQ(box.caret(), t.caretAfter) << t.text;
    }

    EXPECT_EQ(shortenPath("C:\\Objects.txt"), "C:\\Objects.txt");
    EXPECT_EQ(shortenPath("C:\\Program Files\\Quellon\\Objects.txt"), "C:\\Program Files\\Quellon\\Objects.txt");
    EXPECT_EQ(shortenPath("C:\\Program Files\\Quellon Systems\\Wizard\\Generated\\Objects.txt"),
              "C:\\...\\Quellon Systems\\Wizard\\Generated\\Objects.txt");
    // Whole folders are dropped after the root until the rest fits. The result here has 50
    // characters; keeping "very" would make it 55, while the 51 of the path above still fit.
    EXPECT_EQ(shortenPath("/home/operator/very/long/folder/names/that/do/not/fit/Objects.txt"),
              "/.../long/folder/names/that/do/not/fit/Objects.txt");

    ui::Control& combo = form.add(ui::ControlKind::ComboBox, "c", 0);
    for (const char* item : {"CUST - Customers", "CUST2 - Customers 2"}) combo.addItem(item);
    struct Match {
        std::string typed, shown;
    };
    // The typed text must be the start of an item, in any case, and the first such item wins:
    // "cust" fits both and gives CUST. Text longer than the item does not match, and an empty text
    // selects nothing although it starts every item.
    for (const Match& m : {Match{"cust", "CUST - Customers"}, Match{"cust2 - customers 2", "CUST2 - Customers 2"},
                           Match{"CUST - Customers and more", ""}, Match{"", ""}, Match{"X", ""}}) {
        combo.setText(m.typed);
        matchComboText(combo);
        EXPECT_EQ(combo.text(), m.shown) << m.typed;
        EXPECT_EQ(combo.toolTip(), m.shown) << m.typed;
        EXPECT_EQ(combo.listIndex() == -1, m.shown.empty()) << m.typed;
    }
}

TEST(WorkRows, ComponentsAndRoleRights) {
    EXPECT_EQ(backoffice::components().size(), 138u);
    EXPECT_EQ(backoffice::componentObjects().size(), 106u);
    const auto& rights = backoffice::roleTableRights();
    // The work test relies on this size, as it expects the rights for the web tables from index
    // 110 on.
    ASSERT_EQ(rights.size(), 110u);
    EXPECT_EQ(rights.front().table, 3);
    EXPECT_EQ(rights.back().table, 5612);
    // With the first and last table checked above, the order puts every table between 3 and 5612.
    // Equal neighbours would pass, since the comparison is strict.
    EXPECT_TRUE(std::is_sorted(rights.begin(), rights.end(), [](auto& a, auto& b) { return a.table < b.table; }));
}

}  // namespace
}  // namespace quellon::wizard
