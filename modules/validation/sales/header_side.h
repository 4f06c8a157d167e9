#pragma once
// What tells the sales header from the purchase header to the rules they
// share: the tables, the names of rules and labels, and the line rules a
// header change runs on the lines.
#include <cstdint>
#include <string>

#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

struct HeaderSide {
    using Rule = bool (Validate::*)();
    using LineRule = bool (Validate::*)(int32_t);

    int32_t table;         // 36 or 38
    int32_t partnerTable;  // 18 or 23
    int32_t lineTable;     // 37 or 39
    const char* partnerName;  // GetCust, GetVend
    const char* partnerKey;   // Key18:1, Key23:1
    const char* updateName;   // UpdateSalesLines, UpdatePurchLines
    const char* recreateName;
    Rule rule23, rule25, rule119, confirmFactor, rule33;
    LineRule modify, type, number, quantity, description, description2, unitPrice;
    LineRule field10, field40, field41, field78, field79, field81, field82, field83, updateAmounts;

    // "Validate36_23" and the like.
    std::string name(int32_t field) const { return "Validate" + std::to_string(table) + "_" + std::to_string(field); }
};

const HeaderSide& salesSide();
const HeaderSide& purchaseSide();

namespace header {

// Whether a line row of Lines has the field set: not zero, or not blank for a code.
inline bool anyLineWith(Validate& v, int32_t field, bool code = false) {
    const SafeArray& a = v.lines.deref().array();
    for (int32_t row = a.lbound(1) + 1; row <= a.ubound(1); ++row)
        if (code ? sales::notBlank(v.lf(row, field)) : sales::notZero(v.lf(row, field))) return true;
    return false;
}

// A customer or vendor the rule refuses: the label with the partner's number.
inline bool refused(Validate& v, int32_t table, bool refuse, const char* label) {
    if (!refuse) return false;
    v.SetStopLabel(label);
    v.values[1] = v.bufferValue(table, 1);
    return true;
}

inline bool czech(CMLibrary& lib) { return text::toUpper(lib.GetVal("LanguageVersion")) == "CZ"; }

}  // namespace header

}  // namespace quellon::modules
