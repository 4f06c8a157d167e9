// Lookup: key sets and records of any ERP table, with a blank code to choose
// no value.
#include <cmath>

#include "modules/backoffice/modules.h"
#include "modules/support/value_text.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

constexpr std::string_view BlankCode = "(Blank Code)";

bool allowBlank(const Variant& value) {
    if (value.isEmpty()) return false;
    if (value.type() == VarType::Bool) return value.boolean();
    const std::string flag = text::toUpper(text::trimSpaces(textOf(value)));
    if (flag == "0" || flag == "FALSE") return false;
    if (flag == "-1" || flag == "1" || flag == "TRUE") return true;
    fail("Parameter 'AllowBlank' is not valid (value '" + flag + "')");
}

// The number a text starts with, to the nearest whole number (halves to even).
int32_t wholeNumberAtStart(const Variant& value) { return Variant(numericValue(textOf(value))).toI4(); }

Variant keySet(ModuleFrame& m, CommandCall& call) {
    CMLibrary& lib = m.lib();
    const bool blank = allowBlank(ModuleFrame::param(call, "AllowBlank"));
    const int32_t table = wholeNumberAtStart(ModuleFrame::param(call, "TableNo"));
    if (table == 0) fail("No table selected");
    const double field = numericValue(textOf(ModuleFrame::param(call, "FieldNo")));
    if (field == 0) fail("No field selected");
    Variant filters = lib.CreateFilterFromString(textOf(ModuleFrame::param(call, "Filter")));
    Variant key = lib.GetKey(textOf(ModuleFrame::param(call, "Key")));
    Variant column = makeArray({field});
    if (lib.TouchesWebUserPassword(table, column, filters, key)) fail(CMLibrary::PasswordRefusal(table));
    Variant keys = lib.KeysetCommas(lib.MakeKeySet(m.readSet(table, filters, column, key)), true);
    if (keys.isEmpty() || !blank) return keys;
    SafeArray& list = keys.mutableArray();
    for (Variant& k : list.elements()) {
        if (k.isEmpty() || (k.isText() && k.text().empty())) {
            k = std::string(BlankCode);
            return keys;
        }
    }
    std::vector<Variant> grown{std::string(BlankCode)};
    grown.insert(grown.end(), list.elements().begin(), list.elements().end());
    SafeArray withBlank = SafeArray::vector(list.lbound(1), list.ubound(1) + 1);
    withBlank.elements() = std::move(grown);
    return Variant(std::move(withBlank));
}

Variant data(ModuleFrame& m, CommandCall& call) {
    CMLibrary& lib = m.lib();
    std::string keySetText = textOf(ModuleFrame::param(call, "KeySet"));
    const bool blank = keySetText.starts_with(BlankCode);
    if (blank) {
        keySetText.erase(0, BlankCode.size());
        if (keySetText.starts_with(',')) keySetText.erase(0, 1);
    }
    const int32_t table = ModuleFrame::param(call, "TableNo").toI4();
    if (table == 0) fail("No table selected");
    const int32_t field = wholeNumberAtStart(ModuleFrame::param(call, "FieldNo"));
    if (field == 0) fail("No field selected");
    const std::string keys = lib.CreateFilter(lib.KeysetCommas(lib.DecodeKeySet(keySetText), false));
    Variant columns = lib.FindFields(call.fields, "norm.");
    if (columns.isEmpty()) fail("Parameter 'Fields' cannot be empty");
    Variant key = lib.GetKey(textOf(ModuleFrame::param(call, "Key")));
    // A web user's password is neither looked up, nor shown, nor sorted by.
    if (lib.TouchesWebUserPassword(table, columns, makeArray({makeArray({field, keys})}), key))
        fail(CMLibrary::PasswordRefusal(table));
    Variant result;
    // No key left (the blank code alone, or only commas): nothing to read, as
    // an empty filter would select every record.
    if (!keys.empty()) result = m.readSet(table, makeArray({makeArray({field, keys})}), columns, key);
    if (!blank || (result.isEmpty() && !keys.empty())) return result;
    const SafeArray& names = columns.array();
    const int32_t first = result.isEmpty() ? 0 : result.array().lbound(2);
    SafeArray blankRow = SafeArray::matrix(0, 0, first, first + names.ubound(1) - names.lbound(1));
    for (Variant& cell : blankRow.elements()) cell = std::string();
    if (result.isEmpty()) return Variant(std::move(blankRow));
    return lib.ConcatenateResults(Variant(std::move(blankRow)), result);
}

const std::vector<CommandDef>& lookupCommands() {
    static const std::vector<CommandDef> commands = {
        ownCommand("LookupKeySet", CommandKind::KeySet, "Returns one-dimensional array of keys", keySet,
                   {{"TableNo#ftInteger", "Table number"},
                    {"FieldNo#ftInteger", "Number of the key field"},
                    {"Filter#ftString", "Table filter 'FieldNo:FieldFilter[;FieldNo:FieldFilter[;...]]'"},
                    {"Key#ftString", "Table key code in ini file"},
                    {"AllowBlank#ftBoolean", "Add blank code"}}),
        // Its field list would come from a table number typed into a modal
        // box; a server shows none, which counts as cancelled: no fields.
        ownCommand("LookupData", CommandKind::Data, "Returns data from table", data,
                   {{"TableNo#ftInteger", "Table number"},
                    {"FieldNo#ftInteger", "Number of the key field"},
                    {"KeySet#ftString", "List of keys separated by comma"},
                    {"Key#ftString", "Table key code in ini file"}}),
    };
    return commands;
}

}  // namespace

Lookup::Lookup() : ModuleFrame({"QLTellmar", "Lookup"}, lookupCommands()) {}

// The data command checks its page before it looks at the command's name.
void Lookup::beforeMatch(CommandKind kind, CommandCall& call) {
    if (kind == CommandKind::Data) checkPage(call);
}

const ClassInfo& Lookup::staticClassInfo() {
    static const ClassInfo info = members(ClassInfo::of<Lookup>(
        "QLTellmar.Lookup", "{0F31BBF9-1C07-11D4-97C9-0000E86491BF}", "Lookup"));
    return info;
}

}  // namespace quellon::modules
