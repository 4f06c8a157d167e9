/*
 * Fills call.cells, the matrix of computed values that runData sizes before the compute step and
 * joins to the rows afterwards. Both fillers here use the row bounds of call.result and count
 * columns from 0. A column name they do not know fails the command.
 */
#include "modules/backoffice/frame/computed_columns.h"

#include "modules/support/value_text.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

// Column c counts from 0 while the name array keeps its own lower bound, hence the offset.
std::string calcName(const CommandCall& call, int32_t c) {
    const SafeArray& names = call.calc.array();
    return textOf(names.at(names.lbound(1) + c));
}

void unknownField(const CommandCall& call, int32_t c) { fail("Unknown field 'calc." + calcName(call, c) + "'"); }

void rowIndexColumn(ModuleFrame&, CommandCall& call) {
    eachCell(call, [&](int32_t r, int32_t c) {
        if (!text::iequals(calcName(call, c), "id")) unknownField(call, c);
        call.cells.at(r, c) = r;
    });
}

// Reads one record per row, even when groups repeat. The group field must be among the selected
// "norm." fields, since its value is taken from the rows already read.
void describeGroups(ModuleFrame& m, CommandCall& call, const GroupDescription& source) {
    CMLibrary& lib = m.lib();
    const int32_t groupAt = lib.Column(call.norm, source.groupField);
    if (groupAt < 0)
        fail("Required field 'norm." + std::to_string(source.groupField) + "' is missing in parameter 'Fields'");
    const SafeArray& rows = call.result.array();
    const int32_t columns = static_cast<int32_t>(call.calc.array().size());
    for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) {
        const Variant& group = rows.at(r, rows.lbound(2) + groupAt);
        Variant description = std::string();
        if (!(source.blankUnread && lib.IsBlank(group))) {
            Variant filters = makeArray({makeArray({int16_t(1), lib.AsFilter(group)})});
            Variant record = m.readRecord(source.table, filters, makeArray({int16_t(2)}), lib.GetKey(source.keyCode));
            if (record.isEmpty())
                fail("No record in table " + std::to_string(source.table) + " for the " + source.what + " '" +
                     textOf(group) + "'");
            description = record.array().at(record.array().lbound(1));
        }
        for (int32_t c = 0; c < columns; ++c) {
            // Names are tested only while filling, so an unknown one fails after the first row's
            // record was read.
            if (!text::iequals(calcName(call, c), "description")) unknownField(call, c);
            call.cells.at(r, c) = description;
        }
    }
}

}  // namespace quellon::modules
