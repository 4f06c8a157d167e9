#include "modules/backoffice/frame/computed_columns.h"

#include "modules/support/value_text.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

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

}  // namespace quellon::modules
