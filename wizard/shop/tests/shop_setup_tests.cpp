// The e-shop setup plug-in on a connector service in memory: init and the
// digit filter, both panel paths with their checks, the ERP lists and their
// preselection, the location filter, the work's rows and messages, and the
// object file and initialization-file lines against fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/scripted_ui.h"
#include "wizard/backoffice/tests/fake_connector.h"
#include "wizard/contract/tests/wizard_fixture.h"
#include "wizard/shop/nfsetup.h"
#include "wizard/shop/shop_object.h"

namespace quellon::wizard::shop {
namespace {

namespace fs = std::filesystem;
using testing::FakeConnector;
using testing::Row;
using testing::table;

// Field 1 holds the code and field 2 the name, which the combos join as "WHITE - White warehouse".
Row row(const char* code, const char* name) { return {{1, std::string(code)}, {2, std::string(name)}}; }

// An ERP company with the lists the shop chooses from; the web-user table
// 50005 only once imported.
void company(FakeConnector& erp) {
    // The order of the rows counts: tests select locations by index (0 WHITE, 1 BLUE, 2 RED) and
    // expect the filter in this order, not sorted by code.
    erp.rows[14] = {row("WHITE", "White warehouse"), row("BLUE", "Blue warehouse"), row("RED", "Red warehouse")};
    // Both vShpMethod and vShpPickup are filled from this one table, so index 0 is PICKUP in
    // either combo.
    erp.rows[10] = {row("PICKUP", "Pickup"), row("POST", "Post")};
    erp.rows[291] = {row("DHL", "DHL"), row("UPS", "UPS")};
    // INV2 stands beside INV so that a test can tell a series given by the application from the
    // one in the sales setup.
    erp.rows[308] = {row("INV", "Invoices"), row("INV2", "Invoices 2"), row("SHP", "Shipments"), row("SO", "Orders")};
    // The single setup row has an empty key. Its fields 11, 13 and 16 preselect the order, invoice
    // and shipment series when the application gives none.
    erp.rows[311] = {{{1, std::string()}, {11, std::string("SO")}, {13, std::string("INV")}, {16, std::string("SHP")}}};
    erp.rows[18] = {row("C10000", "Bob"), row("WEBSHOP", "Web shop")};
}

// Binary mode keeps the CR LF pairs, so a comparison covers the line ends as well. A file that
// cannot be opened gives an empty string.
std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets a new fixture, and with it a new plug-in, service and scripted UI. The service is
// held by a Ref that is also put into globals, so rows, tables and failures a test adds after
// start() are seen by the plug-in's next call.
class ShopSetupTest : public ::testing::Test {
protected:
    // The directory outlives a test, so it is emptied first: a leftover Object.txt would break the
    // check that an existing table writes no file.
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / "shop-setup-tests";
        fs::remove_all(dir);
        fs::create_directories(dir);
        company(*erp);
        plugin.setUi(&ui);
    }
    // The default empty initList stands for a new table, whose number then comes from
    // wizardInitList. The connector has to be in globals before the plug-in moves on from panel 0.
    // globals stays a member because some tests pass it to a second plug-in or change it later.
    void start(Variant initList = table(), bool connector = true) {
        globals = table({{"wizardInitList", table({{"Webusers", "50005"}})}, {"wizardPath", dir.string()}});
        if (connector) objectOf(globals).call("add", {"NFConnector", Variant(Ref<Object>(erp))});
        plugin.init(globals, initList);
        plugin.showFirstPanel();
    }
    ui::Control& c(const std::string& name) { return plugin.form()[name]; }
    int panel() const { return plugin.panels().current; }
    // Passing the current panel's number checks a refusal, as next(3) on panel 3 does. A failed
    // ASSERT leaves only this helper, so the test itself runs on, with the shown messages printed
    // to explain where it stopped.
    void next(int expected) {
        plugin.showNextPanel();
        ASSERT_EQ(panel(), expected) << ::testing::PrintToString(ui.texts());
    }
    void back(int expected) {
        plugin.showPrevPanel();
        ASSERT_EQ(panel(), expected);
    }
    // Setting the text alone selects nothing; the match with the list happens when the focus is
    // lost. The start of a code in either case is enough: "websh" becomes "WEBSHOP - Web shop",
    // while "x" leaves the combo without a selection.
    void choose(const char* combo, const std::string& item) {
        c(combo).setText(item);
        c(combo).lostFocus();
    }
    // A new table: the file written on panel 1 and imported before panel 2 is left.
    void toCustomer() {
        // The table is added only after panel 2 is reached, in the place where a user would import
        // the file. Without it the last step would be refused and the panel would stay 2.
        start();
        next(1);
        next(2);
        erp->existing.insert(50005);
        next(3);
    }
    // Every choice made, to the series panel.
    void toSeries() {
        // Panel 5 needs no choice here, since the order location BLUE is selected in the list on
        // the way. Panel 8 needs none either, as the sales setup fills the series.
        toCustomer();
        choose("vCustomer", "WEBSHOP");
        next(4);
        choose("vLocationCode", "BLUE");
        next(5);
        next(6);
        next(7);
        for (const char* combo : {"vShpMethod", "vShpAgent", "vShpPickup"}) c(combo).setListIndex(0);
        next(8);
    }
    // Gives an empty string when no box was shown, so a missing message fails the comparison
    // instead of reading past the end.
    std::string lastMessage() { return ui.texts().empty() ? std::string() : ui.texts().back(); }
    // Counts the calls the service recorded for one member and one table, failed ones included: a
    // list whose first read failed and whose second succeeded counts 2.
    size_t calls(const std::string& member, int32_t table) {
        size_t n = 0;
        for (const auto& call : erp->calls) n += call.member == member && call.table == table;
        return n;
    }
    // Picks the rows whose field 1 is the work's group code, in the order they were written, so an
    // index into the result matches an index into the permission list.
    std::vector<Row> group(int32_t table) {
        std::vector<Row> out;
        for (const Row& r : erp->rows[table])
            if (r.at(1).toText() == "QLPAVESCO") out.push_back(r);
        return out;
    }
    // The text starts as "stale", so a call that leaves its argument untouched cannot pass for one
    // that gave an empty result.
    Variant result(int32_t* status = nullptr) {
        Variant text("stale");
        const int32_t s = plugin.getResultFile(InOut<Variant>(&text));
        if (status) *status = s;
        return text;
    }

    fs::path dir;
    ui::ScriptedUi ui;
    Ref<FakeConnector> erp = make<FakeConnector>();
    Variant globals;
    NFSetup plugin;
};

TEST_F(ShopSetupTest, InitPresetsTheBoxesFromTheApplicationOrTheWizard) {
    // An empty Webusers makes this a new table, and the digit filter also runs on the preset
    // discount: the point is dropped, so "5.5" becomes "55".
    start(table({{"Discount", "5.5"}}));
    EXPECT_EQ(c("vWebusers").text(), "50005") << "the wizard's number for a new table";
    EXPECT_EQ(c("vDiscount").text(), "55");
    EXPECT_TRUE(c("vCreateObjectFile").checked());
    c("vCreateObjectFile").setChecked(false);
    EXPECT_TRUE(c("vCreateObjectFile").checked()) << "a new table always comes with its file";
    EXPECT_EQ(c("vFileName").text(), (dir / "Object.txt").string());
    EXPECT_EQ(plugin.getWorkCount(), 3);
    EXPECT_EQ(plugin.form().frontFrame(), 0);

    // With the number given by the application the table counts as existing: the box starts
    // cleared, can be switched both ways, and while it is cleared there is no work. The path ends
    // in a backslash here and the file name must not get a second one; the next plug-in checks
    // that a missing one is added.
    NFSetup existing;
    existing.init(table({{"wizardPath", "C:\\Wizard\\"}}), table({{"Webusers", "50100"}}));
    EXPECT_EQ(existing.form()["vWebusers"].text(), "50100");
    EXPECT_FALSE(existing.form()["vCreateObjectFile"].checked());
    EXPECT_EQ(existing.form()["vDiscount"].text(), "0");
    EXPECT_EQ(existing.form()["vFileName"].text(), "C:\\Wizard\\Object.txt");
    existing.form()["vCreateObjectFile"].setChecked(true);
    existing.form()["vCreateObjectFile"].setChecked(false);
    EXPECT_FALSE(existing.form()["vCreateObjectFile"].checked());
    EXPECT_EQ(existing.getWorkCount(), 0);
    Variant title("unchanged");
    // A false answer must leave the caller's title as it was, which the preset "unchanged" shows.
    EXPECT_FALSE(existing.hasWork(InOut<std::string>(&title)));
    EXPECT_EQ(title.toText(), "unchanged");

    NFSetup noWizardValue;
    noWizardValue.init(table({{"wizardPath", "C:\\Wizard"}}), table());
    EXPECT_EQ(noWizardValue.form()["vWebusers"].text(), "0");
    EXPECT_EQ(noWizardValue.form()["vFileName"].text(), "C:\\Wizard\\Object.txt");
}

TEST_F(ShopSetupTest, TheDigitFilterKeepsTheDigitsAsTheyStand) {
    // Each case gives the typed text and caret and what the filter makes of them. For "a0012b"
    // with the caret at 6, the two letters go, giving 4, and the text shrinks to "12", so the
    // caret is held at its end, 2. The twenty digits come back whole, so the text is not passed
    // through a 32-bit or 64-bit number.
    struct Case {
        const char* typed;
        int caret;
        const char* text;
        int caretAfter;
    } cases[] = {
        {"a0012b", 6, "12", 2},  // the caret ends within the text
        {"12x", 3, "12", 2},
        {"a0123", 3, "123", 2},  // the letter moves the caret, the dropped zero does not
        {"x012", 1, "12", 0},
        {"", 0, "0", 0},
        {"12345678901234567890", 20, "12345678901234567890", 20},
    };
    start();
    for (const Case& k : cases) {
        c("vDiscount").type(k.typed, k.caret);
        EXPECT_EQ(c("vDiscount").text(), k.text) << k.typed;
        EXPECT_EQ(c("vDiscount").caret(), k.caretAfter) << k.typed;
    }
    c("vWebusers").type("", 0);
    EXPECT_EQ(c("vWebusers").text(), "0") << "deleting the number leaves 0";
}

TEST_F(ShopSetupTest, ANewTableGoesThroughTheFilePanelsForwardAndBack) {
    toCustomer();
    std::string expected = fileText(FIXTURES "/Object.txt");
    // The fixture was made for table 50000, and the first place the number occurs is the object's
    // heading. Only that one is replaced, so the rest must match byte for byte.
    expected.replace(expected.find("50000"), 5, "50005");
    EXPECT_EQ(fileText(dir / "Object.txt"), expected);
    EXPECT_NE(c("lFrame2").caption().find("Now, import the generated file '" + (dir / "Object.txt").string() + "'"),
              std::string::npos);
    EXPECT_EQ(c("vCustomer").items(), (std::vector<std::string>{"C10000 - Bob", "WEBSHOP - Web shop"}));
    EXPECT_EQ(c("vCustomer").listIndex(), -1) << "no customer is preselected";
    // Staying on panel 3 is the expected result: without a preselected customer the user has to
    // choose one.
    next(3);
    EXPECT_EQ(lastMessage(), "You must select Customer");
    choose("vCustomer", "websh");
    EXPECT_EQ(c("vCustomer").text(), "WEBSHOP - Web shop");
    next(4);
    choose("vLocationCode", "WHITE");
    next(5);
    next(6);
    next(7);
    for (const char* combo : {"vShpMethod", "vShpAgent", "vShpPickup"}) c(combo).setListIndex(1);
    next(8);
    // On the last panel a next panel is reported only while a series is missing; here the sales
    // setup has filled all three.
    EXPECT_FALSE(plugin.hasNextPanel()) << "the series come from the sales setup";
    // Going back passes 7, 6, 5, 4 and 3 one by one, then jumps from 3 to 0 over the file and
    // import panels.
    for (int p = 7; p >= 3; --p) back(p);
    back(0);
    EXPECT_FALSE(plugin.hasPrevPanel());
    // The table exists in the service by now, yet the way leads to panel 1 again: the ticked box
    // decides this, not the table's presence.
    next(1);
    EXPECT_EQ(calls("GetRecordsetCols", 14), 1u) << "the lists are read once";
    EXPECT_EQ(c("vCustomer").listIndex(), 1) << "the choices stay";
}

TEST_F(ShopSetupTest, AnExistingTablePassesOverTheFilePanels) {
    erp->existing.insert(50005);
    start(table({{"Webusers", "50005"}}));
    // With the box cleared and the table found, panel 0 leads straight to 4, so neither the file
    // nor the customer is asked for. Panel 4 remembers 0 as its previous panel, which is what
    // brings back() there.
    next(4);
    EXPECT_FALSE(fs::exists(dir / "Object.txt"));
    EXPECT_EQ(plugin.panels().previous, 0);
    back(0);
    next(4);
    EXPECT_EQ(plugin.getWorkCount(), 0);
    EXPECT_TRUE(ui.texts().empty()) << ::testing::PrintToString(ui.texts());
}

TEST_F(ShopSetupTest, TablePanelRefusals) {
    start();
    // 4294967296 is 2 to the 32nd and would become 0 if cut to 32 bits; 99999999999 would become
    // 1215752191, which looks like a valid number. Both must be refused for their size and not
    // cut.
    for (const char* bad : {"0", "4294967296", "99999999999"}) {
        c("vWebusers").setText(bad);
        next(0);
        EXPECT_EQ(lastMessage(), "You must specify table number") << bad;
    }
    c("vWebusers").setText("50005");
    // The number comes from the application, so the box is cleared, and the service does not have
    // the table yet. The user must tick the box or give another number, so the panel stays 0.
    NFSetup cleared;
    cleared.setUi(&ui);
    cleared.init(globals, table({{"Webusers", "50005"}}));
    cleared.showNextPanel();
    EXPECT_EQ(cleared.panels().current, 0);
    EXPECT_EQ(lastMessage(), "The specified table have not been found, have the import object file generated");

    // These globals hold no NFConnector. The check then reports a failed read with 4000 and does
    // not claim that the table is missing.
    NFSetup unconnected;
    unconnected.setUi(&ui);
    unconnected.init(table({{"wizardPath", dir.string()}}), table({{"Webusers", "50005"}}));
    unconnected.showNextPanel();
    EXPECT_EQ(unconnected.panels().current, 0);
    EXPECT_EQ(lastMessage(), "During reading occurred error No. 4000 (Table 50005)") << "no service is no answer";
}

TEST_F(ShopSetupTest, FileAndImportPanelRefusals) {
    start();
    next(1);
    c("vFileName").setText("");
    next(1);
    EXPECT_EQ(lastMessage(), "You must specify File Name");
    // The directory does not exist, so writing fails: the box names the path, the notice is hidden
    // again and the panel stays, so another name can be tried.
    c("vFileName").setText((dir / "missing" / "Object.txt").string());
    next(1);
    EXPECT_EQ(ui.shown.back().caption, "Error");
    EXPECT_NE(lastMessage().find("missing"), std::string::npos) << lastMessage();
    EXPECT_FALSE(c("lInfo").visible());
    c("vFileName").setText((dir / "Object.txt").string());
    next(2);
    // The file is written but not imported, so the service still lacks the table and panel 2 is
    // not left.
    next(2);
    EXPECT_EQ(lastMessage(), "The required table have not been found. Please, import the file at first.");
    erp->existing.insert(50005);
    // A failure names the member, the table, which such call is to fail and the code it returns.
    // This one hits only the first read of the customers, so the last step of the test succeeds
    // without any change.
    erp->failures.push_back({"GetRecordsetCols", 18, 1, 5000});
    bool boxOverNotice = false;
    // The hook runs while a box is being shown, the one moment when a notice still visible beneath
    // it could be noticed; afterwards it is hidden in either case.
    ui.onShown = [&](const ui::ScriptedUi::Shown&) { boxOverNotice |= c("lInfo2").visible(); };
    next(2);
    EXPECT_EQ(lastMessage(), "During reading occurred error No. 5000 (Table 18)");
    EXPECT_FALSE(boxOverNotice) << "the notice is hidden before the box";
    ui.onShown = nullptr;
    next(3);
}

TEST_F(ShopSetupTest, AFailedListReadKeepsWhatWasReadAndContinuesWithTheRest) {
    // The shipping agents' table fails once, after tables 14 and 10 have been read. The second
    // attempt has to go on from there: 14 and 10 stay at one read each and 291 comes to two.
    erp->failures.push_back({"GetRecordsetCols", 291, 1, 5000});
    start();
    bool boxOverNotice = false;
    ui.onShown = [&](const ui::ScriptedUi::Shown&) { boxOverNotice |= c("lInfo0").visible(); };
    next(0);
    EXPECT_FALSE(boxOverNotice) << "the notice is hidden before the box";
    EXPECT_EQ(lastMessage(), "During reading occurred error No. 5000 (Table 291)");
    EXPECT_FALSE(c("lInfo0").visible());
    next(1);
    EXPECT_EQ(calls("GetRecordsetCols", 14), 1u);
    EXPECT_EQ(calls("GetRecordsetCols", 10), 1u);
    EXPECT_EQ(calls("GetRecordsetCols", 291), 2u);
    EXPECT_TRUE(plugin.listsLoaded());
}

TEST_F(ShopSetupTest, PreselectionTakesTheApplicationsValuesBeforeTheSalesSetup) {
    erp->existing.insert(50005);
    // The values cover each source: INV2 wins over the setup's INV, the order and shipment series
    // fall back to the setup, and GONE is in no list, so its combo stays empty. In the filter RED
    // comes twice and GONE once, which leaves WHITE and RED.
    start(table({{"Webusers", "50005"}, {"InvSeries", "INV2"}, {"ShpMethod", "GONE"}, {"ShpAgent", "UPS"},
                 {"LocationCode", "RED"}, {"LocationFilter", "RED|GONE|WHITE|RED"}}));
    next(4);
    EXPECT_EQ(c("vOrdSeries").text(), "SO - Orders");
    EXPECT_EQ(c("vOrdSeries").toolTip(), "SO - Orders");
    EXPECT_EQ(c("vInvSeries").text(), "INV2 - Invoices 2");
    EXPECT_EQ(c("vShpSeries").text(), "SHP - Shipments");
    EXPECT_EQ(c("vShpMethod").listIndex(), -1);
    EXPECT_EQ(c("vShpMethod").toolTip(), "");
    EXPECT_EQ(c("vShpAgent").text(), "UPS - UPS");
    EXPECT_EQ(c("vLocationCode").text(), "RED - Red warehouse");
    EXPECT_EQ(c("vLocationsList").items().size(), 3u);
    EXPECT_EQ(plugin.buildLocationFilter(), "WHITE|RED") << "in list order, a gone code passed over";
    next(5);
    EXPECT_EQ(plugin.buildLocationFilter(), "WHITE|RED") << "a selection is left alone";
    next(6);
    next(7);
    // The method GONE was not found, so panel 7 refuses. Once the method is chosen it refuses
    // again, now for the pickup method, with the same wording.
    next(7);
    EXPECT_EQ(lastMessage(), "You must select Shipment Method");
    choose("vShpMethod", "POST");
    next(7);
    EXPECT_EQ(lastMessage(), "You must select Shipment Method") << "the pickup method's label";
    choose("vShpPickup", "PICKUP");
    next(8);
}

TEST_F(ShopSetupTest, TheOrderLocationIsSelectedInTheListWhenNoneIs) {
    toCustomer();
    choose("vCustomer", "C10000");
    next(4);
    // Neither the application nor the service gives an order location, so panel 4 refuses until
    // one is chosen.
    next(4);
    EXPECT_EQ(lastMessage(), "You must select Location Code");
    choose("vLocationCode", "blue");
    next(5);
    EXPECT_EQ(plugin.buildLocationFilter(), "BLUE");
    // Index 1 is BLUE, the only location selected, so the list is left empty and panel 5 refuses.
    c("vLocationsList").setSelected(1, false);
    next(5);
    EXPECT_EQ(lastMessage(), "You have to choose one location at least");
    // The order location BLUE need not be among the selected ones: WHITE and RED alone let the
    // panel pass.
    c("vLocationsList").setSelected(0, true);
    c("vLocationsList").setSelected(2, true);
    next(6);
    EXPECT_EQ(plugin.buildLocationFilter(), "WHITE|RED");
    c("vDiscount").setText("");
    EXPECT_EQ(c("vDiscount").text(), "0");
    next(7);
    choose("vShpPickup", "x");
    next(7);
    EXPECT_EQ(lastMessage(), "You must select Shipment Method");
    choose("vShpMethod", "post");
    choose("vShpAgent", "dhl");
    choose("vShpPickup", "pick");
    next(8);
    // Text that matches no series clears the preselected SHP. hasNextPanel then answers true on
    // the last panel, so that the next step can be asked for and give the refusal.
    choose("vShpSeries", "nothing");
    EXPECT_TRUE(plugin.hasNextPanel());
    next(8);
    EXPECT_EQ(lastMessage(), "You must specify all series");
}

TEST_F(ShopSetupTest, TheWorkWritesTheAnonymousUserTheGroupAndItsPermissions) {
    toSeries();
    // One row belongs to the group and has an object that is not in the permission list, the other
    // belongs to another group. The step must remove the first and spare the second: 31 new rows
    // and 1 old make 32.
    erp->rows[2000000005] = {{{1, std::string("QLPAVESCO")}, {3, 0}, {4, 99}}, {{1, std::string("OTHER")}, {4, 3}}};
    std::vector<std::string> titles;
    Variant title;
    // This is the wizard's own order of calls: hasWork gives the title, then doWork runs that step
    // and moves on. The loop ends only because doWork advances the step each time.
    while (plugin.hasWork(InOut<std::string>(&title))) {
        titles.push_back(title.toText());
        EXPECT_EQ(plugin.doWork(), 0) << ::testing::PrintToString(ui.texts());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Adding a record for an anonymous user to Quellon Pavesco Users table",
                                                "Creating QLPAVESCO user group",
                                                "Setting permissions for QLPAVESCO user group"}));
    ASSERT_EQ(erp->rows[50005].size(), 1u);
    Row user = erp->rows[50005][0];
    EXPECT_EQ(user[1].toText(), "anonymous");
    EXPECT_EQ(user[2].toText(), "");
    EXPECT_EQ(user[3].toText(), "WEBSHOP");
    EXPECT_EQ(user[5].toText(), "BLUE") << "the order location";
    EXPECT_EQ(user[6].toI4(), 0);
    ASSERT_EQ(group(2000000004).size(), 1u);
    EXPECT_EQ(group(2000000004)[0].at(2).toText(), "Quellon Pavesco Group");
    const std::vector<Row> rights = group(2000000005);
    ASSERT_EQ(rights.size(), 31u) << "the row of object 99 is gone";
    EXPECT_EQ(erp->rows[2000000005].size(), 32u) << "another group's rows stay";
    // Indexes are zero-based and follow the permission list. Fields 6 to 10 hold read, insert,
    // modify, delete and execute, so field 7 of entry 11 is the right to insert into table 36.
    EXPECT_EQ(rights[11].at(4).toI4(), 36);
    EXPECT_EQ(rights[11].at(7).toI4(), 1) << "orders may be inserted";
    EXPECT_EQ(rights[24].at(9).toI4(), 0);
    EXPECT_EQ(rights[24].at(8).toI4(), 1) << "number series lines may be modified";
    // Entry 29 has object 0 in the list and must have been given the number from the box.
    EXPECT_EQ(rights[29].at(4).toI4(), 50005);
    for (int f : {6, 7, 8, 9}) EXPECT_EQ(rights[29].at(f).toI4(), 1);
    EXPECT_EQ(rights[29].at(10).toI4(), 0);
    EXPECT_EQ(rights[30].at(4).toI4(), 2000000006);

    const size_t before = erp->calls.size();
    EXPECT_EQ(plugin.doWork(), 0);
    EXPECT_EQ(erp->calls.size(), before) << "a fourth step calls nothing";
    EXPECT_EQ(plugin.workStep(), 4);
    EXPECT_FALSE(plugin.hasWork(InOut<std::string>(&title)));
    EXPECT_EQ(title.toText(), titles.back());
}

TEST_F(ShopSetupTest, ASecondRunRewritesTheUserAndKeepsTheGroup) {
    erp->existing.insert(50005);
    // The record already exists with other values, so the first step has to change it in place:
    // one PutRecordCols, still one row, with field 6 set back from 3 to 0.
    erp->rows[50005] = {{{1, std::string("anonymous")}, {2, std::string("old")}, {3, std::string("C10000")},
                         {5, std::string("RED")}, {6, 3}}};
    erp->rows[2000000004] = {row("QLPAVESCO", "Kept")};
    toSeries();
    EXPECT_EQ(plugin.doWork(), 0);
    EXPECT_EQ(plugin.doWork(), 0);
    ASSERT_EQ(erp->rows[50005].size(), 1u);
    EXPECT_EQ(erp->rows[50005][0][3].toText(), "WEBSHOP");
    EXPECT_EQ(erp->rows[50005][0][5].toText(), "BLUE");
    EXPECT_EQ(erp->rows[50005][0][6].toI4(), 0);
    EXPECT_EQ(calls("PutRecordCols", 50005), 1u);
    EXPECT_EQ(calls("PutDocument", 2000000004), 0u);
    EXPECT_EQ(group(2000000004)[0].at(2).toText(), "Kept");
}

TEST_F(ShopSetupTest, WorkFailures) {
    toSeries();
    // The first failure stops the lookup of the user; the second waits for the twelfth permission
    // row, counted for that table alone, so the group's own PutDocument does not use it up.
    erp->failures.push_back({"GetRecordCols", 50005, 1, 5000});
    erp->failures.push_back({"PutDocument", 2000000005, 12, 1234});
    EXPECT_EQ(plugin.doWork(), 5000);
    EXPECT_EQ(lastMessage(), "During reading occurred error No. 5000 (Table 50005)");
    Variant title;
    // A failed step is not offered again: the title is already that of the second one.
    EXPECT_TRUE(plugin.hasWork(InOut<std::string>(&title)));
    EXPECT_EQ(title.toText(), "Creating QLPAVESCO user group");
    EXPECT_EQ(plugin.doWork(), 0);
    EXPECT_EQ(plugin.doWork(), 1234);
    EXPECT_EQ(lastMessage(), "During recording occurred error No. 1234 (Table 2000000005)");
    const std::vector<Row> rights = group(2000000005);
    // Entry 11 of the list, counted from 1, is object 30, the last one written before the failure.
    // The 12 recorded calls show that nothing was tried after it.
    ASSERT_EQ(rights.size(), 11u) << "rows 1 to 11 stay, 12 to 31 are not written";
    EXPECT_EQ(rights.back().at(4).toI4(), 30);
    EXPECT_EQ(calls("PutDocument", 2000000005), 12u);
}

TEST_F(ShopSetupTest, AWorkStepWithoutItsChoicesOrServiceWritesNothing) {
    toSeries();
    // The customer is deselected after panel 3 was passed, so the step has to check the choice
    // itself. It reports 4000 before any call to the service.
    c("vCustomer").setListIndex(-1);
    const size_t before = erp->calls.size();
    EXPECT_EQ(plugin.doWork(), 4000);
    EXPECT_EQ(lastMessage(), "During recording occurred error No. 4000 (Table 50005)");
    EXPECT_EQ(erp->calls.size(), before);

    // The connector in globals is replaced by an empty value, but the plug-in keeps the one it
    // took until panel 0 is left again. Hence the way back from 8 to 0 and one step forward.
    objectOf(globals).call("add", {"NFConnector", Variant()});
    plugin.showPrevPanel();
    for (int p = 7; p > 3; --p) plugin.showPrevPanel();
    plugin.showPrevPanel();
    ASSERT_EQ(panel(), 0);
    plugin.showNextPanel();  // the service is taken again: there is none now
    // The first step was used up above, so these two calls run the group and the permission steps,
    // and each reports its own first call: reading, then deleting.
    EXPECT_EQ(plugin.doWork(), 4000);
    EXPECT_EQ(lastMessage(), "During reading occurred error No. 4000 (Table 2000000004)");
    EXPECT_EQ(plugin.doWork(), 4000);
    EXPECT_EQ(lastMessage(), "During deleting records occurred error No. 4000 (Table 2000000005)");
    EXPECT_EQ(erp->calls.size(), before);
}

TEST_F(ShopSetupTest, TheLinesEqualTheFixtureAndStopAtAMissingSelection) {
    erp->existing.insert(50005);
    // The filter is given as BLUE|WHITE, and the line must come out as WHITE|BLUE, in list order.
    // Panel 4 is far enough, since the later panels' choices are preselected from these values.
    start(table({{"Webusers", "50005"}, {"Discount", "12"}, {"LocationFilter", "BLUE|WHITE"}, {"LocationCode", "BLUE"},
                 {"ShpMethod", "POST"}, {"ShpPickup", "POST"}, {"ShpAgent", "DHL"}, {"InvSeries", "INV2"}}));
    next(4);
    int32_t status = -1;
    EXPECT_EQ(result(&status).toText(), fileText(FIXTURES "/shop.ini"));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result().toText(), fileText(FIXTURES "/shop.ini")) << "a second call gives the same lines";
    const Variant lines = plugin.getWorkDescriptions();
    ASSERT_EQ(lines.array().elements().size(), 10u);
    EXPECT_EQ(lines.array().at(2).toText(), "LocationFilter=WHITE|BLUE");
    EXPECT_EQ(lines.array().at(8).toText(), "InvSeries=INV2");

    // Without an order location the lines stop at the missing value: the status is not 0 and only
    // the line before it is returned.
    c("vLocationCode").setListIndex(-1);
    const Variant stopped = result(&status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(stopped.toText(), "Webusers=50005\r\n");
}

TEST(ShopObjectFile, EqualsTheFixture) {
    // The text depends on the number alone, so no plug-in or service is needed here.
    const std::string file = shopObjectFile("50000");
    EXPECT_EQ(file, fileText(FIXTURES "/Object.txt"));
    EXPECT_TRUE(file.starts_with("OBJECT Table 50000 Quellon Pavesco Users\r\n"));
}

}  // namespace
}  // namespace quellon::wizard::shop
