#pragma once
// Computed columns that several module classes fill alike.
#include <string_view>

#include "modules/backoffice/frame/module_frame.h"

namespace quellon::modules {

// The name of computed column c of the call.
std::string calcName(const CommandCall& call, int32_t c);
// A computed column the command does not compute.
[[noreturn]] void unknownField(const CommandCall& call, int32_t c);
// Visits every computed cell, row by row from the first and within a row in
// the order of the names.
template <class F>
void eachCell(CommandCall& call, F&& fill) {
    const SafeArray& rows = call.result.array();
    const int32_t columns = static_cast<int32_t>(call.calc.array().size());
    for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r)
        for (int32_t c = 0; c < columns; ++c) fill(r, c);
}

// calc.id: the row's index within the page, counted from 0.
void rowIndexColumn(ModuleFrame& module, CommandCall& call);

// Where calc.description of a discount row comes from: field 2 of the record
// of `table` whose field 1 is the row's group in `groupField`, read as one
// exact value under `keyCode`.
struct GroupDescription {
    int16_t groupField;
    int32_t table;
    const char* keyCode;
    const char* what;  // the group's name in the text of a missing record
    bool blankUnread;  // a blank group describes as the empty text, unread
};
void describeGroups(ModuleFrame& module, CommandCall& call, const GroupDescription& source);

}  // namespace quellon::modules
