#pragma once
// How the purchase-line rules stop: the label with the line's document and
// line number, or with the values the question shows.
#include <string>

#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"

namespace quellon::modules::purchase {

using namespace sales;

// The label with the line's fields 3 and 4 as values 1 and 2; answers false.
inline bool stopKeys(Validate& v, int32_t row, const std::string& label) {
    const Variant f3 = v.lf(row, 3), f4 = v.lf(row, 4);
    v.SetStopLabel(label);
    v.values[1] = f3;
    v.values[2] = f4;
    return false;
}

// The label with up to two values; answers false.
inline bool stopWith(Validate& v, const std::string& label, const Variant& first = {}, const Variant& second = {}) {
    v.SetStopLabel(label);
    v.values[1] = first;
    v.values[2] = second;
    return false;
}

constexpr double Fine = 0.00001;

}  // namespace quellon::modules::purchase
