// The web users' passwords: which tables hold them and whether a read would
// return them, be filtered by them or be sorted by them.
#include "modules/support/cmlibrary.h"
#include "modules/support/value_text.h"
#include "platform/automation/variant_ops.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

constexpr int32_t PasswordField = 2;

// Whether a list of field numbers, or of filter rows (field number first), names the field.
bool holdsField(const Variant& list, int32_t field, bool rows) {
    const Variant& v = list.deref();
    if (!v.isArray()) return false;
    for (const Variant& element : v.array().elements()) {
        const Variant& id = rows && element.isArray() && element.array().size() > 0
                                ? element.array().at(element.array().lbound(1))
                                : element;
        if (!id.isArray() && !id.isObject() && valuesEqual(id, field)) return true;
    }
    return false;
}

}  // namespace

// The application names its web-user table in the init value Webusers; the
// other edition's table, in the same ERP database, is named only in that
// edition's file, so the ERP's own description tells it: the setup plug-ins
// make every web-user table with field 1 "Login" and field 2 "Password".
bool CMLibrary::IsWebUserTable(int32_t table) {
    return guarded("IsWebUserTable", 2, false, [&] {
        const std::string named(text::trimSpaces(textOf(initValue("Webusers"))));
        if (!named.empty() && numericValue(named) == table) return true;
        Variant info, ret;
        std::vector<Variant> args{table, Variant::byRef(info), Variant::byRef(ret)};
        objectOf(Variant(connector_), "GetTableInfo").invokeByName("GetTableInfo", Method, args);
        if (ret.toI4() != 0 || !info.isArray()) return false;
        const SafeArray& rows = info.array();
        const int32_t number = rows.lbound(2);
        bool login = false, password = false;
        for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) {
            const Variant& field = rows.at(r, number);
            const std::string name = textOf(rows.at(r, number + 1));
            if (valuesEqual(field, 1)) login = text::iequals(name, "Login");
            if (valuesEqual(field, PasswordField)) password = text::iequals(name, "Password");
        }
        return login && password;
    });
}

bool CMLibrary::TouchesWebUserPassword(int32_t table, const Variant& columns, const Variant& filters,
                                       const Variant& key) {
    if (!holdsField(columns, PasswordField, false) && !holdsField(filters, PasswordField, true) &&
        !holdsField(key, PasswordField, false))
        return false;
    return IsWebUserTable(table);
}

std::string CMLibrary::PasswordRefusal(int32_t table) {
    return "Field 2 of table " + std::to_string(table) + " (the web users' password) cannot be loaded";
}

}  // namespace quellon::modules
