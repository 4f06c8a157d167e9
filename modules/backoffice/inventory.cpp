// Inventory: items (27) with their ledger entries, discounts, prices and order
// lines, the stock of items per location and the web user's locations.
#include "modules/backoffice/frame/computed_columns.h"
#include "modules/backoffice/modules.h"
#include "modules/support/value_text.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

// readLocations, stockPerLocation and inventoryData all count by this number. The slot is read
// from a single digit of the column name, so it cannot go above 9 without a change to that
// parsing.
constexpr int LocationSlots = 5;

// calc.description: the name of the row's discount group in table 340.
void discountGroupDescription(ModuleFrame& m, CommandCall& call) {
    describeGroups(m, call, {1, 340, "Key340:1", "discount group", false});
}

// The location codes of the stock columns, Loc1 to Loc5, as given.
void readLocations(ModuleFrame&, CommandCall& call) {
    // One entry is pushed for each slot, even when the caller did not set its key, so Loc1 is
    // always texts[0] and Loc5 is texts[4]. Skipping unset locations would shift the later ones to
    // the wrong column.
    for (int n = 1; n <= LocationSlots; ++n)
        call.texts.push_back(textOf(ModuleFrame::param(call, "Loc" + std::to_string(n))));
}

// calc.Loc1 to calc.Loc5: the item's stock at the location of that slot.
void stockPerLocation(ModuleFrame& m, CommandCall& call) {
    CMLibrary& lib = m.lib();
    // The item number of each stock read comes out of the row itself, so field 1 must be among the
    // requested fields even when the caller only wants the stock columns.
    if (lib.Column(call.fields, "norm.1") < 0) fail("Required field 'norm.1' is missing in parameter 'Fields'");
    // An offset counted from 0, which is why the row access below adds the lower bound of the
    // rows' second dimension.
    const int32_t itemAt = lib.Column(call.norm, 1);
    const SafeArray& rows = call.result.array();
    eachCell(call, [&](int32_t r, int32_t c) {
        const std::string name = calcName(call, c);
        // "Loc3" gives '3' - '0' = 3, in either letter case. A name of another length or prefix
        // gives 0, and "Loc7" gives 7; the range test below turns both away before texts is
        // indexed with slot - 1.
        const int slot = name.size() == 4 && text::iequals(name.substr(0, 3), "Loc") ? name[3] - '0' : 0;
        if (slot < 1 || slot > LocationSlots) unknownField(call, c);
        // The cell stays blank text when no read is made, when the read finds no record, and when
        // the stock is zero.
        Variant cell = std::string();
        const std::string& location = call.texts[slot - 1];
        // This setting matters only for a blank location: with "1" the cell shows the stock over
        // all locations, with another value no read is made and the cell stays blank.
        const bool everyLocation = lib.GetVal("TotalInventoryForBlankLocationCode") == "1";
        if (!location.empty() || everyLocation) {
            // The item is one exact number; the location stays a filter, so a
            // blank one adds up every location.
            Variant filters = makeArray({makeArray({int16_t(1), lib.AsFilter(rows.at(r, rows.lbound(2) + itemAt))}),
                                         makeArray({int16_t(67), location})});
            // Each cell that needs stock costs one connector call: a page of 20 items with three
            // location columns makes up to 60. Each call also replaces the connector code kept by
            // the frame, so afterwards that code belongs to the last stock read, not to the read
            // of the rows.
            Variant record = m.readRecord(27, filters, makeArray({int16_t(68)}), Variant());
            if (!record.isEmpty()) {
                const Variant& stock = record.array().at(record.array().lbound(1));
                // A numeric 0 is left blank, while 12 or -3 is passed on with its own type. A
                // value that is not numeric is passed on as it came.
                if (!(stock.isNumeric() && stock.toR8() == 0)) cell = stock;
            }
        }
        call.cells.at(r, c) = cell;
    });
}

// The locations of the current web user, after a blank entry.
Variant userLocations(ModuleFrame& m, CommandCall&) {
    CMLibrary& lib = m.lib();
    const std::string login = textOf(lib.UserInfo("webusers.1"));
    // Trimming serves only this test; the filter below uses the login name as it was read.
    if (text::trimSpaces(login).empty()) fail("'Login name' must not be empty in user informations");
    const int32_t table = m.tableOf("Weblocations");
    Variant filters = makeArray({makeArray({int16_t(1), lib.AsFilter(login)}),
                                 makeArray({int16_t(4), lib.GetVal("NaviYes")})});
    Variant found = m.readSet(table, filters, makeArray({int16_t(2), int16_t(10)}), Variant());
    // Counted from the array's own bounds, so rows 1 to 3 give 3. An Empty answer has no bounds to
    // ask and counts as 0.
    const int32_t count = found.isEmpty() ? 0 : static_cast<int32_t>(found.array().ubound(1) - found.array().lbound(1) + 1);
    // The upper bounds are inclusive, so this makes count + 1 rows: three locations found give
    // rows 0 to 3. With none found the caller still gets the blank row 0.
    SafeArray answer = SafeArray::matrix(0, count, 0, 1);
    answer.at(0, 1) = std::string();
    for (int32_t r = 0; r < count; ++r) {
        const SafeArray& rows = found.array();
        // Fields 2 and 10 land in columns 0 and 1. The row moves down by one to keep the blank
        // entry first.
        for (int32_t c = 0; c < 2; ++c) answer.at(r + 1, c) = rows.at(rows.lbound(1) + r, rows.lbound(2) + c);
    }
    return Variant(std::move(answer));
}

ParamInfo keySetParam(std::string caption) { return {"KeySet#ftString", std::move(caption)}; }

// Sales and purchase order lines differ only in table, key code and texts; field 6 is the key
// field of both.
CommandDef orderLines(std::string name, std::string description, int32_t table, std::string keyCode,
                       std::string caption) {
    CommandDef c = dataCommand(std::move(name), std::move(description), table, 6, std::move(keyCode),
                                {keySetParam(std::move(caption))}, {{"id", "ID (calculated)"}}, rowIndexColumn);
    // The two constants repeat those of the matching key-set commands in the table below. Change
    // them together, or the data step will no longer select from the same lines that the key set
    // listed.
    c.filters = {constant(1, "1"), constant(5, "2"), pageKeys(6)};
    c.noFieldText = "Parameter 'Fields' cannot be empty";
    c.keyBeforeFieldTest = true;
    return c;
}

CommandDef inventoryData() {
    // Built from LocationSlots so that the offered names are the ones stockPerLocation accepts.
    std::vector<CalcColumn> locations;
    for (int n = 1; n <= LocationSlots; ++n)
        locations.push_back({"Loc" + std::to_string(n), "Location " + std::to_string(n)});
    CommandDef c = dataCommand("ItemInventoryData", "Returns item location inventory", 27, 1, "Key27:1",
                                {keySetParam("List of item numbers separated by comma")}, std::move(locations),
                                stockPerLocation);
    // stockPerLocation indexes texts without checking its size, so it depends on this step having
    // filled it.
    c.prepare = readLocations;
    return c;
}

const std::vector<CommandDef>& inventoryCommands() {
    const std::vector<ParamInfo> itemFilters = {{"ItemNo#ftString", "Filter of item number"},
                                                {"ItemDesc#ftString", "Filter of item description"}};
    // Built once, on the first call. The frame keeps only a span over these entries, so the vector
    // must outlive every module object. Key-set and data commands come in pairs with the same
    // table and key field, such as 32 and 1 for ledger entries, so the keys of one can be passed
    // as the KeySet of the other.
    static const std::vector<CommandDef> commands = {
        keySetCommand("ItemKeySet", "Returns one-dimensional array of item numbers", 27, 1,
                      {byParam(1, "ItemNo"), byParam(4, "ItemDesc")}, "Key27:1", itemFilters),
        dataCommand("ItemData", "Returns data from item", 27, 1, "Key27:1",
                    {keySetParam("List of item numbers separated by comma")}),
        keySetCommand("ItemLedgerEntryKeySet", "Returns one-dimensional array of item ledger entry numbers", 32, 1,
                      {byParam(2, "ItemLedgerEntryItemNo"), byParam(3, "ItemLedgerEntryPostingDate")}, "Key32:2-3",
                      {{"ItemLedgerEntryItemNo#ftString", "Filter of item ledger entry item number"},
                       {"ItemLedgerEntryPostingDate#ftString", "Filter of item ledger entry posting date"}}),
        dataCommand("ItemLedgerEntryData", "Returns data from item ledger entry", 32, 1, "Key32:2",
                    {keySetParam("List of item ledger entry numbers separated by comma")}),
        keySetCommand("ItemCustomerDiscountKeySet", "Returns one-dimensional array of item discount groups", 20, 2,
                      {byParam(2, "ItemDiscountGroup")}, "Key20:2",
                      {{"ItemDiscountGroup#ftString", "Filter of item discount group"}}),
        dataCommand("ItemCustomerDiscountData", "Returns data from item/customer discount", 20, 2, "Key20:2",
                    {keySetParam("List of item discount groups separated by comma")},
                    {{"description", "Description (calculated)"}}, discountGroupDescription),
        keySetCommand("ItemQuantityDiscountKeySet",
                      "Returns one-dimensional array of item sales quantity discount codes", 29, 1,
                      {byParam(1, "ItemQuantityDiscountCode")}, "Key29:1",
                      {{"ItemQuantityDiscountCode#ftString", "Filter of item sales quantity discount codes"}}),
        dataCommand("ItemQuantityDiscountData", "Returns data from item sales quantity discount", 29, 1, "Key29:1",
                    {keySetParam("List of item sales quantity discount codes separated by comma")},
                    {{"id", "ID (calculated)"}}, rowIndexColumn),
        keySetCommand("ItemPriceKeySet", "Returns one-dimensional array of price group codes", 28, 1,
                      {byParam(1, "ItemNo")}, "Key28:1", {{"ItemNo#ftString", "Filter of item numbers"}}),
        dataCommand("ItemPriceData", "Returns data from item price", 28, 1, "Key28:1",
                    {keySetParam("List of item numbers separated by comma")}, {{"id", "ID (calculated)"}},
                    rowIndexColumn),
        keySetCommand("ItemSalesOrderLineKeySet", "Returns one-dimensional array of sales order item numbers", 37, 6,
                      {constant(1, "1"), constant(5, "2"), byParam(6, "SalesOrderLineNo")}, "Key37:1-5-6",
                      {{"SalesOrderLineNo#ftString", "Filter of sales order item number"}}),
        orderLines("ItemSalesOrderLineData", "Returns data from sales order line", 37, "Key37:1-5-6",
                   "List of sales order line numbers separated by comma"),
        keySetCommand("ItemPurchaseOrderLineKeySet", "Returns one-dimensional array of purchase order item numbers",
                      39, 6, {constant(1, "1"), constant(5, "2"), byParam(6, "OrderLineNo")}, "Key39:1-5-6",
                      {{"OrderLineNo#ftString", "Filter of purchase order item number"}}),
        orderLines("ItemPurchaseOrderLineData", "Returns data from purchase order line", 39, "Key39:1-5-6",
                   "List of purchase order line numbers separated by comma"),
        keySetCommand("ItemInventoryKeySet", "Returns one-dimensional array of item numbers", 27, 1,
                      {byParam(1, "ItemNo"), byParam(4, "ItemDesc")}, "Key27:1-4", itemFilters),
        inventoryData(),
        ownCommand("ItemInventoryLocations", CommandKind::Data, "Returns two-dimensional array of user locations",
                   userLocations),
    };
    return commands;
}

}  // namespace

// leavesErrorDescription keeps its default of false: the text of a failed command goes to the log
// and the thread's error object is cleared, except where the ERP gave no answer.
Inventory::Inventory() : ModuleFrame({"QLTellmar", "Inventory"}, inventoryCommands()) {}

const ClassInfo& Inventory::staticClassInfo() {
    // Hosts create the class by this name or class id, so both must stay as they are. The members
    // get the frame's default dispatch ids, 1 to 8.
    static const ClassInfo info = members(ClassInfo::of<Inventory>(
        "QLTellmar.Inventory", "{DFC6AACD-FA8E-11D3-97A4-0000E86491BF}", "Inventory"));
    return info;
}

}  // namespace quellon::modules
