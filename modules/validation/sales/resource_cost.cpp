// The unit cost of a resource line from the resource cost table: a record for
// the line's work type and a general one, each from the resource's own code
// to the blank code, combined by the first one's cost type.
#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

using namespace sales;

bool Validate::FindResUnitCost(int32_t row) {
    return lineRule("FindResUnitCost", row, [&] {
        const Variant resource = readOwn(156, filters({{1, lib().AsFilter(lf(row, 6))}}), makeArray({14, 19, 21}));
        if (resource.isEmpty()) {
            SetStopLabel("FindResUnitCost-A");
            values[1] = lf(row, 6);
            return false;
        }
        const SafeArray& r = resource.array();
        const Variant group = r.at(r.lbound(1)), directCost = r.at(r.lbound(1) + 1), unitCost = r.at(r.lbound(1) + 2);
        const Variant columns = makeArray({4, 5, 6});
        // Cost type, direct unit cost and unit cost of the first record found.
        auto search = [&](const std::string& workType) -> std::array<Variant, 3> {
            const std::pair<const char*, std::string> codes[] = {
                {"0", lib().AsFilter(lf(row, 6))}, {"1", lib().AsFilter(group)}, {"2", "''"}};
            for (const auto& [kind, code] : codes) {
                const Variant found = readOwn(202, filters({{1, kind}, {2, code}, {3, workType}}), columns);
                if (!found.isEmpty()) {
                    const SafeArray& a = found.array();
                    return {a.at(a.lbound(1)), a.at(a.lbound(1) + 1), a.at(a.lbound(1) + 2)};
                }
            }
            return {zero(), directCost, unitCost};
        };
        std::array<Variant, 3> specific = search(lib().AsFilter(lf(row, 52)));
        const std::array<Variant, 3> general = search("''");
        if (same(specific[0], 1))
            specific[2] = num(general[2]) * (1 + num(specific[2]) / 100);
        else if (same(specific[0], 2))
            specific[2] = num(specific[2]) + num(general[2]);
        setl(row, 23, specific[2]);
        return Validate37_23(row);
    });
}

}  // namespace quellon::modules
