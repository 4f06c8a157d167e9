// Login: a shop customer logs in with his login name and password and gets
// his web-user fields joined with his customer's; the time of his last login
// is stamped; his favourites list is cleaned.
#include <cstdio>

#include "modules/shop/shop_classes.h"
#include "modules/support/value_text.h"
#include "platform/automation/convert.h"
#include "platform/os/clock.h"
#include "platform/text/casefold.h"

namespace quellon::modules::shop {

namespace {

// Returns a string of its own, which does not depend on the temporary that textOf yields.
std::string trimmedText(const Variant& v) { return std::string(text::trimSpaces(textOf(v))); }

// The login name is one exact value and the password is compared here, never
// sent as a filter: a name or password in filter syntax must not open another
// user's record.
Variant login(ModuleFrame& frame, CommandCall& call) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    // The check is made here because the other two commands of this class take no field list.
    requireFields(m, call);
    // Fields 1 and 2 are compared below, 3 leads to the customer, and 18.22 receives the default
    // currency. The rest are not used here but must still be asked for.
    for (const char* required : {"webusers.1", "webusers.2", "webusers.3", "webusers.5", "webusers.7", "18.22", "18.24"})
        if (lib.Column(call.fields, required) < 0)
            fail(std::string("Required field '") + required + "' is missing in parameter 'Fields'");
    const std::string name = trimmedText(ModuleFrame::param(call, "LoginName"));
    const std::string password = trimmedText(ModuleFrame::param(call, "Password"));
    const int32_t table = m.tableOf("Webusers");
    Variant userCols = lib.FindFields(call.fields, "webusers.");
    if (userCols.isEmpty()) fail("No field 'webusers.' selected");
    Variant customerCols = lib.FindFields(call.fields, "18.");
    if (customerCols.isEmpty()) fail("No field '18.' selected");
    // Fields 1 and 2 are among the columns: both are required ids.
    Variant user = m.readRecord(table, filterRows({{1, lib.AsFilter(name)}}), userCols, lib.GetKey("KeyW:1-2"));
    if (user.isEmpty()) return {};
    const SafeArray& u = user.array();
    // Turns a field number into its position among the columns read. Ask only for fields in the
    // required list, since Column gives a negative position for a missing one.
    auto userField = [&](int16_t f) { return textOf(u.at(u.lbound(1) + lib.Column(userCols, f))); };
    // The comparison is exact, upper and lower case included. A wrong password gives the same
    // empty answer as an unknown name, so the caller cannot tell which one failed.
    if (userField(1) != name || userField(2) != password) return {};
    const std::string customer = userField(3);
    // From here on the password has matched, so faults in the data are reported as errors that
    // name the user.
    if (text::trimSpaces(customer).empty())
        fail("Customer number cannot be empty (user login name '" + name + "')");
    Variant record =
        m.readRecord(18, filterRows({{1, lib.AsFilter(customer)}}), customerCols, lib.GetKey("Key18:1"));
    if (record.isEmpty()) fail("Customer informations not found (user login name '" + name + "')");
    Variant result = lib.GetResult(call.fields, userCols, customerCols, "webusers.", "18.", user, record);
    if (!result.isArray()) return {};
    SafeArray row = result.array();
    // The position is looked up in call.fields, not in customerCols, because the joined row
    // follows the caller's field order.
    const int32_t currencyAt = lib.Column(call.fields, "18.22");
    Variant& currency = row.at(0, currencyAt);
    if (currency.type() == VarType::Text && currency.text().empty()) {
        Variant setup = m.readRecord(98, filterRows({{1, "''"}}), columnList({71}), Variant());
        if (setup.isEmpty()) fail("General Ledger Setup informations not found");
        currency = setup.array().at(setup.array().lbound(1));
    }
    // The host keeps this row as the user's information: no password in it.
    const SafeArray& ids = call.fields.array();
    // This must come after the comparison above. The loop does not stop at the first match, so a
    // field listed twice is blanked twice.
    for (int32_t i = ids.lbound(1); i <= ids.ubound(1); ++i)
        if (text::iequals(textOf(ids.at(i)), "webusers.2")) row.at(0, i) = std::string();
    return Variant(std::move(row));
}

std::string loginName(CMLibrary& lib) {
    // The name comes from the stored user information, not from a parameter, so a caller cannot
    // choose another user's record. Trimming serves only the blank test; the name is returned as
    // stored.
    const std::string name = textOf(lib.UserInfo("webusers.1"));
    if (text::trimSpaces(name).empty()) fail("'Login name' cannot be empty in user informations");
    return name;
}

// The local date and time as "yyyy-mm-dd hh:mm:ss".
std::string stamp() {
    text::DateParts p = partsFromDate(Date{os::nowAsDate()});
    char out[32];
    // Zero padding keeps the width fixed: 5 March 2004, 7:08:09 becomes "2004-03-05 07:08:09", 19
    // characters, which fits the buffer.
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
    return out;
}

Variant lastLogin(ModuleFrame& frame, CommandCall&) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    const std::string name = loginName(lib);
    const int32_t table = m.tableOf("Webusers");
    // One column per field to write: row 0 holds the field number, row 1 its value.
    SafeArray values = SafeArray::matrix(0, 1, 0, 0);
    values.at(0, 0) = int16_t(12);
    values.at(1, 0) = stamp();
    m.writeRecord(table, filterRows({{1, lib.AsFilter(name)}}), Variant(std::move(values)), lib.GetKey("KeyW:1"));
    return true;
}

Variant checkFavorites(ModuleFrame& frame, CommandCall&) {
    ShopModule& m = shopOf(frame);
    CMLibrary& lib = m.shop();
    const std::string name = loginName(lib);
    const int32_t table = m.tableOf("Webusers");
    Variant key = lib.GetKey("KeyW:1");
    Variant record = m.readRecord(table, filterRows({{1, lib.AsFilter(name)}}), columnList({7}), key);
    // A user without a record gives an empty answer, not an error; only a failed check of the list
    // raises one.
    if (record.isEmpty()) return {};
    if (!lib.CheckFavorites(textOf(record.array().at(record.array().lbound(1))), table, name, key))
        fail("Favorite items cannot be check");
    return true;
}

const std::vector<CommandDef>& loginCommands() {
    static const std::vector<CommandDef> commands = [] {
        // Built apart from the list because it describes two tables, Webusers and 18, matching the
        // two field prefixes that login joins. The underscore keeps the name from hiding the
        // handler login.
        CommandDef login_ = ownCommand("Login", CommandKind::Data, "User login", login,
                                        {{"LoginName#ftString", "User name"}, {"Password#ftString", "Password"}});
        login_.infoPrefix = "webusers.";
        login_.infoTableValue = "Webusers";
        login_.infoPrefix2 = "18.";
        login_.infoTable2 = 18;
        return std::vector<CommandDef>{
            ownCommand("CheckFavorites", CommandKind::Update, "Removes blocked or not exist items from favorite items",
                       checkFavorites),
            ownCommand("LastLogin", CommandKind::Update, "Updates last user login time", lastLogin),
            login_,
        };
    }();
    return commands;
}

}  // namespace

Login::Login() : ShopModule(Deliverable::ISCNav20, "Login", loginCommands()) {}

const ClassInfo& Login::staticClassInfo() {
    static const ClassInfo info =
        contract(ClassInfo::of<Login>("ISCNav20.Login", "{4896CF33-4CCD-47BC-84C4-60DBD8F36AF1}", "Login"));
    return info;
}

}  // namespace quellon::modules::shop
