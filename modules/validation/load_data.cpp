// LoadData: the records of any ERP table that match a filter, as a record array.
#include "modules/support/value_text.h"
#include "modules/validation/validate.h"
#include "platform/automation/variant_ops.h"

namespace quellon::modules {

Variant Validate::LoadData(CommandCall& call) {
    const int32_t table = param(call, "TableNo").toI4();
    if (table <= 0) fail("Parameter 'TableNo' must be greater than 0");
    Variant fields = param(call, "Fields");
    if (!fields.isArray()) fail("Parameter 'Fields' must be an array");
    Variant filter = param(call, "Filter");
    if (!filter.isArray()) fail("Parameter 'Filter' must be an array");
    // The web users' passwords never leave the ERP, neither as a column nor
    // through a filter that would tell them apart.
    if (lib().TouchesWebUserPassword(table, fields, filter, Variant())) fail(CMLibrary::PasswordRefusal(table));
    Variant result = readSet(table, filter, fields, Variant());
    if (result.isEmpty()) return {};
    const SafeArray& rows = result.array();
    const SafeArray& cols = fields.array();
    if (rows.dims() != 2) throw AutomationError(DISP_E_TYPEMISMATCH, "Type mismatch");
    const int32_t n = rows.ubound(1) - rows.lbound(1) + 1;
    const int32_t width = rows.ubound(2) - rows.lbound(2) + 1;
    SafeArray out = SafeArray::matrix(0, n, 0, width - 1);
    for (int32_t c = 0; c < width; ++c) out.at(0, c) = cols.at(c);  // Fields is read from index 0
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < width; ++c) out.at(r + 1, c) = rows.at(rows.lbound(1) + r, rows.lbound(2) + c);
    return Variant(std::move(out));
}

}  // namespace quellon::modules
