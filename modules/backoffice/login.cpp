// Login: checks a web user against the ERP's web-user table, answers the
// user's permissions and the application's components, and stamps the last
// login.
#include "modules/backoffice/modules.h"

#include <cstdio>

#include "modules/support/value_text.h"
#include "platform/automation/convert.h"
#include "platform/os/clock.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

std::string trimmedText(const Variant& v) { return std::string(text::trimSpaces(textOf(v))); }

// The login name is one exact value and the password is compared here, never
// sent as a filter: a name or password written in filter syntax (a pattern,
// alternatives) must not open another user's record.
Variant login(ModuleFrame& m, CommandCall& call) {
    CMLibrary& lib = m.lib();
    if (call.fields.isEmpty()) fail("Parameter 'Fields' cannot be empty");
    call.fields = lib.RefreshFields(call.fields);
    for (const char* required : {"webusers.1", "webusers.2"})
        if (lib.Column(call.fields, required) < 0)
            fail(std::string("Required field '") + required + "' is missing in parameter 'Fields'");
    const std::string name = trimmedText(ModuleFrame::param(call, "LoginName"));
    const std::string password = trimmedText(ModuleFrame::param(call, "Password"));
    const int32_t table = m.tableOf("Webusers");
    Variant columns = lib.FindFields(call.fields, "webusers.");
    if (columns.isEmpty()) fail("No field 'webusers.' selected");
    Variant filters = makeArray({makeArray({int16_t(1), lib.AsFilter(name)})});
    Variant found = m.readSet(table, filters, columns, lib.GetKey("KeyW:1-2"));
    if (found.isEmpty()) return {};
    // Only the first record counts; column i of the row is field columns(i).
    const SafeArray& rows = found.array();
    const SafeArray& fields = columns.array();
    SafeArray user = SafeArray::matrix(0, 0, rows.lbound(2), rows.ubound(2));
    for (int32_t c = rows.lbound(2); c <= rows.ubound(2); ++c) user.at(0, c) = rows.at(rows.lbound(1), c);
    const int32_t shift = rows.lbound(2) - fields.lbound(1);
    auto valueOf = [&](double field) { return textOf(user.at(0, lib.Column(columns, field) + shift)); };
    if (valueOf(1) != name || valueOf(2) != password) return {};
    // The session keeps the row as the user's information: no password in it.
    for (int32_t i = fields.lbound(1); i <= fields.ubound(1); ++i)
        if (fields.at(i).isNumeric() && fields.at(i).toR8() == 2.0) user.at(0, i + shift) = std::string();
    return Variant(std::move(user));
}

// A table of the first column's text to the second column of every row.
Variant pairs(const Variant& found) {
    if (found.isEmpty()) return Variant::nothing();
    Ref<Object> table = ModuleFrame::newTable();
    const SafeArray& rows = found.array();
    for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r)
        table->call("add", {textOf(rows.at(r, rows.lbound(2))), rows.at(r, rows.lbound(2) + 1)});
    return Variant(table);
}

Variant permissions(ModuleFrame& m, CommandCall&) {
    CMLibrary& lib = m.lib();
    const std::string user = textOf(lib.UserInfo("webusers.1"));
    if (text::trimSpaces(user).empty()) return Variant::nothing();
    const int32_t table = m.tableOf("Webpermissions");
    Variant filters = makeArray({makeArray({int16_t(1), lib.AsFilter(user)})});
    return pairs(m.readSet(table, filters, makeArray({int16_t(2), int16_t(3)}), lib.GetKey("KeyP:1")));
}

Variant components(ModuleFrame& m, CommandCall&) {
    const int32_t table = m.tableOf("Webcomponents");
    return pairs(m.readSet(table, Variant(), makeArray({int16_t(1), int16_t(2)}), m.lib().GetKey("KeyC:1")));
}

// The local date and time as "yyyy-mm-dd hh:mm:ss".
std::string stamp() {
    text::DateParts p = partsFromDate(Date{os::nowAsDate()});
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
    return out;
}

Variant lastLogin(ModuleFrame& m, CommandCall&) {
    CMLibrary& lib = m.lib();
    const std::string user = textOf(lib.UserInfo("webusers.1"));
    if (text::trimSpaces(user).empty()) fail("'Login name' cannot be empty in user informations");
    const int32_t table = m.tableOf("Webusers");
    Variant filters = makeArray({makeArray({int16_t(1), lib.AsFilter(user)})});
    SafeArray values = SafeArray::matrix(0, 1, 0, 0);
    values.at(0, 0) = int16_t(12);
    values.at(1, 0) = stamp();
    m.writeRecord(table, filters, Variant(std::move(values)), lib.GetKey("KeyW:1"));
    return true;
}

CommandDef withTableFields(CommandDef c, std::string prefix, std::string initValue) {
    c.infoPrefix = std::move(prefix);
    c.infoTableValue = std::move(initValue);
    return c;
}

const std::vector<CommandDef>& loginCommands() {
    static const std::vector<CommandDef> commands = {
        withTableFields(ownCommand("Login", CommandKind::Data, "User login", login,
                                   {{"LoginName#ftString", "Login name"}, {"Password#ftString", "Password"}}),
                        "webusers.", "Webusers"),
        ownCommand("LastLogin", CommandKind::Update, "Writes date and time of last login of the user", lastLogin),
        withTableFields(ownCommand("GetPermissions", CommandKind::Data, "User permissions", permissions), "norm.",
                        "Webpermissions"),
        withTableFields(ownCommand("GetComponents", CommandKind::Data, "Application components", components), "norm.",
                        "Webcomponents"),
    };
    return commands;
}

}  // namespace

Login::Login() : ModuleFrame({"QLTellmar", "Login"}, loginCommands()) {}

const ClassInfo& Login::staticClassInfo() {
    static const ClassInfo info = members(ClassInfo::of<Login>(
        "QLTellmar.Login", "{D273244B-F8B8-11D3-97A3-0000E86491BF}", "Login"));
    return info;
}

}  // namespace quellon::modules
