// Every class's command list and the info table of each of its commands,
// against golden files; the connector describes every table with two fields.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "modules/backoffice/tests/module_fixture.h"

namespace quellon::modules::testing {
namespace {

// A missing golden file reads as an empty text, so the comparison in check fails with the whole
// catalogue shown as the difference.
std::string readGolden(const std::string& name) {
    std::ifstream in(std::filesystem::path(QUELLON_BACKOFFICE_GOLDEN) / (name + ".txt"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One line per command: its kind, then its description, parameters and fields.
std::string catalogue(Object& module) {
    // Commands and info entries are written in the index order of their tables, so a change of
    // order alone is enough to break a golden file.
    Variant list = module.call("GetCommandList");
    std::string out;
    // The reference points into the object held by list, which must stay alive for the whole loop.
    Object& l = *list.object();
    for (int32_t i = 0, n = l.call("count").toI4(); i < n; ++i) {
        std::string command = l.call("getKeyByIndex", {i}).toText();
        Variant kind = l.call("getValueByIndex", {i});
        EXPECT_EQ(kind.type(), VarType::I2) << command;
        out += command + " kind=" + kind.toText() + "\n";
        Variant info = module.call("GetCommandInfo", {command});
        Object& entriesOfInfo = *info.object();
        for (int32_t e = 0, m = entriesOfInfo.call("count").toI4(); e < m; ++e) {
            Variant value = entriesOfInfo.call("getValueByIndex", {e});
            // A nested table, such as Params or Fields, is flattened by entries onto the same
            // line; plain values are written as text.
            out += "  " + entriesOfInfo.call("getKeyByIndex", {e}).toText() + ": " +
                   (value.isObject() ? entries(value) : value.toText()) + "\n";
        }
    }
    return out;
}

class Catalogue : public ModuleFixture {
protected:
    template <class M>
    void check(const std::string& name) {
        // Compares one module class with its golden file, and also requires that building the
        // infos made no connector call but GetTableInfo and logged nothing.
        Ref<M> module = make<M>();
        bind(*module);
        const std::string got = catalogue(*module);
        EXPECT_EQ(got, readGolden(name));
        // The file is rewritten after the comparison, so the run that updates a changed catalogue
        // still fails and the next one passes. An empty variable counts as not set.
        if (const char* update = std::getenv("QUELLON_WRITE_GOLDEN"); update && *update)
            std::ofstream(std::filesystem::path(QUELLON_BACKOFFICE_GOLDEN) / (name + ".txt")) << got;
        // Every info of a data command read its table's fields once; nothing else was read.
        for (const auto& call : connector->calls) EXPECT_EQ(call.operation, "GetTableInfo");
        EXPECT_THAT(logged(), IsEmpty());
    }
};

TEST_F(Catalogue, Login) { check<Login>("login"); }
TEST_F(Catalogue, Lookup) { check<Lookup>("lookup"); }
TEST_F(Catalogue, Resources) { check<Resources>("resources"); }
TEST_F(Catalogue, Inventory) { check<Inventory>("inventory"); }
TEST_F(Catalogue, Sales) { check<Sales>("sales"); }
TEST_F(Catalogue, Purchases) { check<Purchases>("purchases"); }

TEST_F(Catalogue, WebTablesAreDescribedFromTheirInitValues) {
    Ref<Login> module = make<Login>();
    bind(*module);
    module->call("GetCommandInfo", {"getpermissions"});
    module->call("GetCommandInfo", {"Login"});
    // One table description is read per info, in call order, and its table number comes from the
    // init values of the web tables, not from a constant in the command.
    ASSERT_EQ(connector->calls.size(), 2u);
    EXPECT_EQ(connector->calls[0].table, 50001);
    EXPECT_EQ(connector->calls[1].table, 50000);
}

TEST_F(Catalogue, ACommandListNeedsNoGlobalsAndTheInfoOfAnUnknownCommandHasNoEntries) {
    Ref<Inventory> module = make<Inventory>();
    // The list is asked for before bind, so it must be built without touching Globals.
    EXPECT_EQ(module->call("GetCommandList").object()->call("count"), Variant(17));
    bind(*module);
    // The extra s makes the name unknown. The answer is still a table, only an empty one, and the
    // log names the command.
    Variant info = module->call("GetCommandInfo", {"ItemDatas"});
    EXPECT_EQ(entries(info), "");
    EXPECT_THAT(logged(), ElementsAre("3|QLTellmar.Inventory.GetCommandInfo|Unknown command 'ItemDatas'"));
}

TEST_F(Catalogue, AMissingWebTableNumberLeavesTheInfoWithoutEntriesAndATableTheConnectorCannotDescribeWithoutFields) {
    Ref<Login> module = make<Login>();
    bind(*module);
    initList->deleteValueByKey("Webusers");
    // The lookup of the missing value logs first, then the command that needed it, which gives two
    // lines for one failure.
    EXPECT_EQ(entries(module->call("GetCommandInfo", {"Login"})), "");
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_EQ(logged()[0], "2|QLTellmar.CMLibrary.GetVal|Value 'Webusers' is not set");
    EXPECT_THAT(logged()[1], ::testing::StartsWith("3|QLTellmar.Login.GetCommandInfo|"));

    log->lines.clear();
    // From here on the connector's calls fail with 5000. The info keeps its description,
    // parameters and computed field, because only the fields read from the connector depend on
    // that call.
    connector->ret = 5000;
    Ref<Inventory> inventory = make<Inventory>();
    bind(*inventory);
    EXPECT_EQ(entries(inventory->call("GetCommandInfo", {"ItemPriceData"})),
              "Description=Returns data from item price;Params={KeySet#ftString=List of item numbers separated by "
              "comma};calcTable={};Fields={calc.id=ID (calculated)}");
    EXPECT_THAT(logged(), ElementsAre("2|QLTellmar.CMLibrary.TableFields|Error 5000 - Connection failed "
                                      "(GetTableInfo, Table 28)"));
}

TEST_F(Catalogue, InfoWithoutGlobalsIsNoObject) {
    Ref<Resources> module = make<Resources>();
    Variant info = module->call("GetCommandInfo", {"ResourceData"});
    // The result has the object type but holds a null reference, unlike the empty table returned
    // for an unknown command. Callers must test the reference before using it.
    EXPECT_TRUE(info.isObject() && !info.object());
    module->call("Terminate");
}

}  // namespace
}  // namespace quellon::modules::testing
