/*
 * Brings two Variants to one ordering in stages: references are resolved, Null ends the matter as
 * Unknown, two texts compare as strings, and what is left is compared as doubles. numberOf and
 * divide stand apart from that path and guard the operands of arithmetic. Failures leave as
 * AutomationError, not as a result value.
 */
#include "platform/automation/variant_ops.h"

#include "platform/automation/convert.h"
#include "platform/text/locale.h"

namespace quellon {

namespace {

bool numeric(const Variant& v) { return v.isNumeric() || v.type() == VarType::Date; }

ValueOrder order(double a, double b) {
    return a < b ? ValueOrder::Less : b < a ? ValueOrder::Greater : ValueOrder::Equal;
}

}  // namespace

ValueOrder compareValues(const Variant& x, const Variant& y) {
    const Variant& a = x.deref();
    const Variant& b = y.deref();
    if (a.isNull() || b.isNull()) return ValueOrder::Unknown;
    const VarType ta = a.type(), tb = b.type();
    if (ta == VarType::Empty && tb == VarType::Empty) return ValueOrder::Equal;
    if (ta == VarType::Text && tb == VarType::Text) {
        int c = a.text().compare(b.text());
        return c < 0 ? ValueOrder::Less : c > 0 ? ValueOrder::Greater : ValueOrder::Equal;
    }
    if (ta == VarType::Text || tb == VarType::Text) {
        // The text may be on either side, so the results below depend on which side it was: 5
        // against "abc" finds no number and gives Less, "abc" against 5 gives Greater.
        const Variant& t = ta == VarType::Text ? a : b;
        const Variant& other = ta == VarType::Text ? b : a;
        if (other.isEmpty()) {
            if (t.text().empty()) return ValueOrder::Equal;
            return ta == VarType::Text ? ValueOrder::Greater : ValueOrder::Less;
        }
        // Checked before the text is parsed, so an array fails even beside a text that is no
        // number.
        if (!numeric(other)) throw AutomationError(DISP_E_TYPEMISMATCH, "Type mismatch");
        auto n = parseNumber(t.text(), text::systemLocale());
        if (!n) return ta == VarType::Text ? ValueOrder::Greater : ValueOrder::Less;
        return ta == VarType::Text ? order(*n, other.toR8()) : order(other.toR8(), *n);
    }
    if ((ta != VarType::Empty && !numeric(a)) || (tb != VarType::Empty && !numeric(b)))
        throw AutomationError(DISP_E_TYPEMISMATCH, "Type mismatch");
    return order(a.toR8(), b.toR8());
}

double numberOf(const Variant& v) {
    if (v.deref().isNull()) throw AutomationError(DISP_E_TYPEMISMATCH, "Invalid use of Null");
    return v.toR8();
}

double divide(double a, double b) {
    if (b == 0) throw AutomationError(DISP_E_DIVBYZERO, "Division by zero");
    return a / b;
}

}  // namespace quellon
