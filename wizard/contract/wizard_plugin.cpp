/*
 * Looks up shared-table values by calling the table's getValueByKey by name; a standard exception
 * on the way becomes Empty.
 */
#include "wizard/contract/wizard_plugin.h"

namespace quellon::wizard {

Variant tableValue(const Variant& table, std::string_view key) {
    try {
        const Variant& t = table.deref();
        if (!t.isObject()) return {};
        Ref<Object> o = t.toObject();
        if (!o) return {};
        return o->call("getValueByKey", {std::string(key)});
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace quellon::wizard
