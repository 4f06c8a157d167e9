// Default (ISCNav20a): key sets and pages of any ERP table by table and field
// number, with a filter description and a key code of the init list.
#include <cmath>

#include "modules/shop/shop_classes.h"
#include "modules/support/value_text.h"
#include "platform/text/casefold.h"

namespace quellon::modules::shop {

namespace {

int32_t leadingWhole(const Variant& v) {
    const double n = std::round(numericValue(textOf(v)));
    return std::fabs(n) > 2147483647.0 ? 0 : static_cast<int32_t>(n);
}

Variant filterOf(CMLibrary& lib, const CommandCall& call) {
    return lib.CreateFilterFromString(textOf(ModuleFrame::param(call, "Filter")));
}

// No read is filtered or sorted by a web user's password, nor hands one out.
void refusePasswords(CMLibrary& lib, int32_t table, const Variant& columns, const Variant& filters,
                     const Variant& key) {
    if (lib.TouchesWebUserPassword(table, columns, filters, key)) fail(CMLibrary::PasswordRefusal(table));
}

Variant keySet(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    const int32_t table = leadingWhole(ModuleFrame::param(call, "TableNo"));
    const int32_t field = static_cast<int32_t>(numericValue(textOf(ModuleFrame::param(call, "FieldNo"))));
    Variant filters = filterOf(lib, call);
    Variant key = lib.GetKey(textOf(ModuleFrame::param(call, "Key")));
    if (table == 0) fail("No table selected");
    if (field == 0) fail("No field selected");
    Variant columns = makeArray({field});
    refusePasswords(lib, table, columns, filters, key);
    return lib.MakeKeySet(m.readSet(table, filters, columns, key));
}

// A page keeps its password column, as the empty text.
Variant withoutPasswords(CMLibrary& lib, int32_t table, const Variant& columns, Variant rows) {
    if (rows.isEmpty()) return rows;
    const int32_t at = lib.Column(columns, 2);
    if (at < 0 || !lib.IsWebUserTable(table)) return rows;
    SafeArray a = rows.array();
    for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r) a.at(r, a.lbound(2) + at) = std::string();
    return Variant(std::move(a));
}

Variant page(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    const int32_t table = ModuleFrame::param(call, "TableNo").toI4();
    Variant filters = filterOf(lib, call);
    Variant columns = lib.FindFields(call.fields, "norm.");
    Variant key = lib.GetKey(textOf(ModuleFrame::param(call, "Key")));
    if (table == 0) fail("No table selected");
    if (columns.isEmpty()) fail("Parameter 'Fields' cannot be empty");
    refusePasswords(lib, table, Variant(), filters, key);
    return withoutPasswords(lib, table, columns, m.readSet(table, filters, columns, key));
}

const std::vector<ParamInfo> TableParam = {{"TableNo#ftInteger", "Table number"}};
const ParamInfo FieldParam{"FieldNo#ftInteger", "Field number of a key in the table"};
const ParamInfo FilterParam{"Filter#ftString",
                            "Table fields filter in the form 'FieldNo:FieldFilter[;FieldNo:FieldFilter[;...]]'"};
const ParamInfo KeyParam{"Key#ftString", "Table key code in the ini file"};

// GetPage would ask a person for a table number in a modal box; a server has
// none to show, so the box counts as cancelled and Fields stays empty.
const std::vector<CommandDef>& testerCommands() {
    static const std::vector<CommandDef> commands = {
        ownCommand("GetKeySet", CommandKind::KeySet, "Returns a one dimensional array of keys in the table", keySet,
                   {TableParam[0], FieldParam, FilterParam, KeyParam}),
        ownCommand("GetPage", CommandKind::Data, "Returns required information from the table", page,
                   {TableParam[0], FilterParam, KeyParam}),
    };
    return commands;
}

}  // namespace

Default::Default() : ShopModule(Deliverable::ISCNav20a, "Default", testerCommands(), Prologue::Fields) {}

const ClassInfo& Default::staticClassInfo() {
    static const ClassInfo info =
        contract(ClassInfo::of<Default>("ISCNav20a.Default", "{EF306241-5240-4EC1-A8F7-31ABB2F0DA5B}", "Default"));
    return info;
}

}  // namespace quellon::modules::shop
