// Catalog: the shop's items with the customer's prices and texts, searched by
// code, description (also in the customer's language) and posting group, or
// from the user's favourites; the two locations a user may choose; the
// posting groups; adding and removing favourites.

#include "modules/backoffice/frame/computed_columns.h"
#include "modules/shop/price_columns.h"
#include "modules/shop/shop_classes.h"
#include "modules/support/value_text.h"
#include "platform/automation/error.h"
#include "platform/text/casefold.h"

namespace quellon::modules::shop {

namespace {

// Fails on a missing or blank name because the callers use it as the filter that picks the user's
// own record. Trimming is for the test only; the name is returned as stored.
std::string loginName(CMLibrary& lib) {
    const std::string name = textOf(lib.UserInfo("webusers.1"));
    if (text::trimSpaces(name).empty()) fail("'Login name' cannot be empty in user informations");
    return name;
}

// The favourites list of the user's web-user record; Empty when he has none.
Variant favouritesRecord(ShopModule& m, const std::string& login, int32_t table) {
    // The table number comes from the caller, which looks it up under "Webusers". Only column 7,
    // the list itself, is read, which is why firstText can fetch it.
    CMLibrary& lib = m.shop();
    return m.readRecord(table, filterRows({{1, lib.AsFilter(login)}}), columnList({7}), lib.GetKey("KeyW:1"));
}

// The record must not be Empty, so both callers test that first.
std::string firstText(const Variant& record) { return textOf(record.array().at(record.array().lbound(1))); }

// The items of a favourites list ("1003|1000").
std::vector<std::string> favouriteItems(const std::string& list) {
    std::vector<std::string> items;
    // The last piece has no bar after it, so bar is set to the end of the list and from then
    // passes list.size(), which ends the loop. Blank pieces are dropped and spaces trimmed: " 1003
    // ||1000" gives "1003" and "1000". Duplicates stay.
    for (size_t from = 0; from <= list.size();) {
        size_t bar = list.find('|', from);
        if (bar == std::string::npos) bar = list.size();
        std::string item(text::trimSpaces(std::string_view(list).substr(from, bar - from)));
        if (!item.empty()) items.push_back(std::move(item));
        from = bar + 1;
    }
    return items;
}

// The list's items, each an exact item number, as alternatives.
std::string favouritesFilter(CMLibrary& lib, const std::string& list) {
    std::vector<Variant> items;
    for (std::string& item : favouriteItems(list)) items.emplace_back(std::move(item));
    std::string filter = items.empty() ? std::string() : lib.CreateFilter(makeArray(std::move(items)));
    // A list without items still yields a filter text, so the item search is never started with an
    // empty one for the item number.
    return filter.empty() ? std::string("''") : filter;
}

// Turns field and filter pairs into the nested array that readSet takes, and returns just the item
// numbers as a key set. The key text names the same fields in the same order as the rows, for
// example 11, 1, 54 with "Key27:11-1-54"; keep both in step when adding a filter.
Variant itemKeys(ShopModule& m, std::vector<std::pair<int16_t, std::string>> rows, const char* key) {
    CMLibrary& lib = m.shop();
    std::vector<Variant> filters;
    for (auto& [field, text] : rows) filters.push_back(makeArray({field, std::move(text)}));
    return lib.MakeKeySet(m.readSet(27, makeArray(std::move(filters)), columnList({1}), lib.GetKey(key)));
}

// Favourites, when asked for, replace the search and the other parameters are ignored. Otherwise
// items are searched by their own description first. For a customer with a language, matches
// through translations are added and own-description matches that have a translation are taken
// out. The two lists then become one filter for a last read.
Variant catalogKeySet(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    const std::string no = lib.GetVal("NaviNo");
    if (booleanParam(call, "GetFavorites")) {
        const std::string login = loginName(lib);
        Variant record = favouritesRecord(m, login, m.tableOf("Webusers"));
        // A user without a record is an error here, whereas a record with an empty list simply
        // goes on to the search.
        if (record.isEmpty()) fail("Favorite items not found (user login name '" + login + "')");
        return itemKeys(m, {{1, favouritesFilter(lib, firstText(record))}, {54, no}}, "Key27:1-54");
    }
    const Variant code = ModuleFrame::param(call, "ItemCode");
    const std::string description = textOf(ModuleFrame::param(call, "ItemDesc"));
    const Variant group = ModuleFrame::param(call, "ItemPostGrp");
    const bool byGroup = !isBlankValue(group);
    const std::string groupFilter = byGroup ? lib.AsFilter(group) : std::string();
    // The code matches from its beginning, the description anywhere in the text.
    const std::string codeFilter = prefixFilter(lib, code), descFilter = containsFilter(description);
    Variant found = byGroup ? itemKeys(m, {{11, groupFilter}, {1, codeFilter}, {3, descFilter}, {54, no}}, "Key27:11-1-3-54")
                            : itemKeys(m, {{1, codeFilter}, {3, descFilter}, {54, no}}, "Key27:1-3-54");
    const std::string language = textOf(lib.UserInfo("18.24"));
    // Without a language or a description there is nothing to compare with a translation, so the
    // first search is already the answer.
    if (language.empty() || text::trimSpaces(description).empty()) return found;

    // The description in the customer's language: an item with a translation
    // matches only through it.
    const std::string languageFilter = lib.AsFilter(language);
    // Table 30 is searched with the same code and description filters as table 27, but limited to
    // the customer's language.
    Variant translated = lib.MakeKeySet(m.readSet(
        30, filterRows({{1, codeFilter}, {5400, "''"}, {2, languageFilter}, {3, descFilter}}), columnList({1}),
        lib.GetKey("Key30:1-5400-2-3")));
    if (!translated.isEmpty()) {
        // The read of table 30 filtered on neither the posting group nor field 54. The hits are
        // therefore looked up again in table 27 with those filters, or items outside the chosen
        // group would slip in.
        const std::string names = lib.CreateFilter(translated);
        translated = byGroup ? itemKeys(m, {{11, groupFilter}, {1, names}, {54, no}}, "Key27:11-1-54")
                             : itemKeys(m, {{1, names}, {54, no}}, "Key27:1-54");
    }
    if (!found.isEmpty()) {
        // Asks which of the found items have a text in this language at all, so the description
        // filter is left out on purpose. Say 1000 and 1001 matched by their own description and
        // only 1001 has a translation: 1000 stays, while 1001 is removed and comes back only if it
        // is in translated.
        Variant withText = lib.MakeKeySet(m.readSet(
            30, filterRows({{1, lib.CreateFilter(found)}, {5400, "''"}, {2, languageFilter}}), columnList({1}),
            lib.GetKey("Key30:1-5400-2")));
        if (!withText.isEmpty()) {
            // Removed items are blanked in place, which keeps the array's bounds unchanged during
            // the loop.
            SafeArray own = found.array();
            for (int32_t i = own.lbound(1); i <= own.ubound(1); ++i)
                if (lib.Column(withText, own.at(i)) >= 0) own.at(i) = Variant();
            found = Variant(std::move(own));
        }
    }
    // Joins both lists with a bar only when neither is empty: "1000" and "1003|1005" become
    // "1000|1003|1005". Bars left at the end are stripped, and if nothing remains the filter is
    // set to '' so that the final read does not run with an empty one.
    std::string all = lib.CreateFilter(found);
    const std::string more = lib.CreateFilter(translated);
    if (!all.empty() && !more.empty()) all += "|";
    all += more;
    while (!all.empty() && all.back() == '|') all.pop_back();
    if (all.empty()) all = "''";
    // This read brings both lists into one key set in item order. Field 54 needs no filter any
    // more, since the numbers in either list have already passed it.
    return itemKeys(m, {{1, all}}, "Key27:1");
}

Variant postingGroups(ModuleFrame& frame, CommandCall&) {
    ShopModule& m = shopOf(frame);
    // An empty Variant in place of the filters reads the table without any restriction.
    return m.shop().MakeKeySet(m.readSet(94, Variant(), columnList({1}), m.shop().GetKey("Key94:")));
}

// Reads all requested items in one go, then prices them row by row if calculated fields are
// selected. Items that the read does not return are missing from the answer without an error.
Variant catalogData(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    requireFields(m, call);
    if (isBlankValue(ModuleFrame::param(call, "KeySet"))) fail("Parameter 'KeySet' cannot be empty");
    // The item number must be among the selected fields because the pricing loop takes it from the
    // result rows.
    if (lib.Column(call.fields, "norm.1") < 0) fail("Required field 'norm.1' is missing in parameter 'Fields'");
    const Variant location = ModuleFrame::param(call, "Location");
    if (isBlankValue(location)) fail("Parameter 'Location' cannot be empty");
    const std::string keys = lib.CreateFilter(lib.DecodeKeySet(textOf(ModuleFrame::param(call, "KeySet"))));
    call.norm = lib.FindFields(call.fields, "norm.");
    call.calc = lib.FindFields(call.fields, "calc.");
    // A key set without items is answered with Empty before the read, which would otherwise get an
    // empty filter for the item number.
    if (keys.empty()) return {};
    // The location is a location filter, as Locations hands it out.
    call.result = m.readSet(27, filterRows({{1, keys}, {67, textOf(location)}}), call.norm, lib.GetKey("Key27:1-67"));
    if (call.result.isEmpty() || call.calc.isEmpty()) return call.result;
    const std::string customer = customerNumber(m);
    // Customer and quantity are set once for all rows, and the loop changes only the item. The
    // prices are therefore those for a quantity of 1, not for what is in the basket.
    CMPrice& price = *lib.PriceObject();
    price.PriceCustomerNo(customer);
    price.PriceQuantity(1);
    const SafeArray& rows = call.result.array();
    const int32_t names = static_cast<int32_t>(call.calc.array().size());
    // The computed cells take the row bounds of the result, so the same r addresses an item in
    // both arrays.
    call.cells = SafeArray::matrix(rows.lbound(1), rows.ubound(1), 0, names - 1);
    for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) {
        const Variant item = cell(lib, call.result, r, call.norm, 1);
        price.PriceItemNo(item);
        calculatePrice(price, item);
        for (int32_t c = 0; c < names; ++c) {
            std::optional<Variant> value = catalogueColumn(price, calcName(call, c));
            // The next line dereferences value, so this call must leave the function by raising an
            // error.
            if (!value) unknownField(call, c);
            call.cells.at(r, c) = std::move(*value);
        }
    }
    return lib.GetResultset(call.fields, call.norm, call.calc, "norm.", "calc.", call.result, Variant(call.cells));
}

// Returns two rows of code, filter and description: the default location first, then the user's
// own. All three settings are checked before the first read, each with its own message.
Variant locations(ModuleFrame& frame, CommandCall&) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    const std::string code = lib.GetVal("LocationCode");
    if (code.empty()) fail("Default location code is not set");
    const std::string filter = lib.GetVal("LocationFilter");
    if (filter.empty()) fail("Default location filter is not set");
    const std::string own = textOf(lib.UserInfo("webusers.5"));
    if (text::trimSpaces(own).empty())
        fail("User location cannot be empty (login name '" + textOf(lib.UserInfo("webusers.1")) + "')");
    // Field 1 is requested twice so that each row has a slot for the filter. The default row gets
    // its slot overwritten with LocationFilter below, while the user's row keeps its own code
    // there. For example: "MAIN", "MAIN|EAST", text, and "SHOP", "SHOP", text.
    Variant columns = columnList({1, 1, 2});
    Variant key = lib.GetKey("Key14:1");
    Variant first = m.readRecord(14, filterRows({{1, lib.AsFilter(code)}}), columns, key);
    if (first.isEmpty()) fail("Default location not found");
    SafeArray defaults = first.array();
    defaults.at(defaults.lbound(1) + 1) = filter;
    Variant second = m.readRecord(14, filterRows({{1, lib.AsFilter(own)}}), columns, key);
    if (second.isEmpty()) fail("User location '" + own + "' not found");
    return lib.ConcatenateResults(lib.TransformArray(Variant(std::move(defaults))), lib.TransformArray(second));
}

// There are four outcomes: true when the list was changed, Empty when the user has no record,
// false when the write is in doubt, and a raised error for any other failure.
Variant favourites(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    const std::string item = textOf(ModuleFrame::param(call, "ItemCode"));
    if (text::trimSpaces(item).empty()) fail("Parameter 'ItemCode' cannot be empty");
    const bool add = booleanParam(call, "AddItem");
    const std::string login = loginName(lib);
    const int32_t table = m.tableOf("Webusers");
    Variant record = favouritesRecord(m, login, table);
    if (record.isEmpty()) return {};
    const std::string list = firstText(record);
    Variant key = lib.GetKey("KeyW:1");
    if (add ? lib.FavoriteAdd(list, item, table, login, key) : lib.FavoriteRemove(list, item, table, login, key)) return true;
    const std::string text = "Item '" + item + "' cannot be " + (add ? "add to" : "remove from") +
                             " favorite items (user login name '" + login + "')";
    // The return code belongs to the favourites call just made, so it is read before the library
    // is used again. Only a write in doubt continues past this line.
    if (lib.lastReturnCode() != WriteInDoubt) fail(text);
    // The list may have been written: the caller asks before it says that the change failed.
    lib.WriteLog("Catalog", "UpdateRecordSet.Favorites", 3, text);
    // The code tells the caller that the outcome is unknown, not that the change failed. The
    // reported flag marks the failure as already described and logged, as addOrder does for its
    // writer.
    setErrorInfo({XACT_E_INDOUBT, "ISCNav20.Catalog", text});
    call.reported = true;
    return false;
}

const std::vector<CommandDef>& catalogCommands() {
    static const std::vector<CommandDef> commands = [] {
        CommandDef data = ownCommand("CatalogData", CommandKind::Data, "Returns informations from item", catalogData,
                                      {{"KeySet#ftString", "Item code list separated by comma"},
                                       {"Location#ftString", "Location code"}});
        data.table = 27;
        data.infoPrefix = "norm.";
        // The announced names come from the shared column list, and catalogData gets their values
        // from catalogueColumn, so a new column needs both.
        data.calc = CatalogueColumns;
        return std::vector<CommandDef>{
            data,
            ownCommand("CatalogKeySet", CommandKind::KeySet, "Returns one-dimension array of item codes", catalogKeySet,
                       {{"GetFavorites#ftBoolean", "While 'True' returns favorite items list"},
                        {"ItemCode#ftString", "Item code filter"},
                        {"ItemDesc#ftString", "Description filter"},
                        {"ItemPostGrp#ftString", "Inventory posting group filter"}}),
            ownCommand("Favorites", CommandKind::Update, "Adds or removes item from favorite items", favourites,
                       {{"ItemCode#ftString", "Item code"}, {"AddItem#ftBoolean", "'False' - remove, 'True' - add"}}),
            ownCommand("Locations", CommandKind::Data, "Returns location codes, filters and descriptions", locations),
            ownCommand("PostingGroups", CommandKind::KeySet, "Returns inventory posting groups", postingGroups),
        };
    }();
    return commands;
}

}  // namespace

// Every Catalog object is built from the same command list, which catalogCommands creates once.
Catalog::Catalog() : ShopModule(Deliverable::ISCNav20, "Catalog", catalogCommands()) {}

const ClassInfo& Catalog::staticClassInfo() {
    // The class information is created on the first call, and later calls return a reference to
    // the same object.
    static const ClassInfo info =
        contract(ClassInfo::of<Catalog>("ISCNav20.Catalog", "{811DDA46-E099-4031-88CE-BFCAE940760C}", "Catalog"));
    return info;
}

}  // namespace quellon::modules::shop
