// Ship-to, dates, payment terms and currency of a sales header. The terms,
// discount, currency and factor routines serve the purchase header too, with
// its side's names and line rules.
#include "modules/support/calendar.h"
#include "modules/validation/sales/header_side.h"
#include "modules/validation/sales/line_values.h"

namespace quellon::modules {

using namespace sales;

bool Validate::Validate36_12() {
    return rule("Validate36_12", [&] {
        // On a document with field 1 at 1, the code may not change once a line has field 72 set.
        // This comes before anything is written to the header.
        if (same(f(1), 1) && differs(f(12), xf(12)) && hasLines() && header::anyLineWith(*this, 72)) {
            SetStopLabel("Validate36_12-A");
            return false;
        }
        // Pairs of header field and source field. The same list reads either the address record or
        // the customer, because their field numbers agree apart from the name.
        static const std::pair<int16_t, int16_t> address[] = {{13, 3},  {14, 4},  {15, 5},  {16, 6},  {17, 7},
                                                              {91, 91}, {92, 92}, {93, 35}, {18, 8},  {27, 30},
                                                              {28, 83}, {78, 35}, {105, 31}};
        if (notBlank(f(12))) {
            readInto(222, filters({{1, lib().AsFilter(f(2))}, {2, lib().AsFilter(f(12))}}));
            if (bufferEmpty(222)) {
                SetStopLabel("Validate36_12-B");
                values[1] = lib().AsFilter(f(12));
                return false;
            }
            for (const auto& [header, source] : address) set(header, bufferValue(222, source));
            // Unlike the address fields, 114 is replaced only by a filled value; a blank one
            // leaves what the header already holds.
            if (notBlank(bufferValue(222, 108))) set(114, bufferValue(222, 108));
        } else {
            if (!GetCust(textOf(f(2)))) return false;
            // The customer's fields that match the address's: the address's
            // name (3) is the customer's field 2.
            for (const auto& [header, source] : address) set(header, bufferValue(18, source == 3 ? 2 : source));
            // The read above put the customer of field 2 into buffer 18. This brings back the
            // customer of field 4, which Validate36_4 had left there, so that later reads of the
            // buffer do not get the wrong one.
            if (notBlank(f(4)) && !GetCust(textOf(f(4)))) return false;
        }
        // When field 2 has changed, Validate36_2 recreates the lines itself after calling this
        // rule. Testing for an unchanged field 2 keeps that work from being done twice.
        if (same(f(2), xf(2)) && differs(f(12), xf(12)) && (differs(f(78), xf(78)) || differs(f(114), xf(114))))
            if (!RecreateSalesLines()) return false;
        return true;
    });
}

// A new date can bring a new exchange rate. The lines are touched only if the factor really
// differs from the earlier one.
bool Validate::postingDate(const HeaderSide& s) {
    if (isBlank(f(32))) return true;
    if (!UpdateCurrencyFactor()) return false;
    if (differs(f(33), xf(33)) && !(this->*s.confirmFactor)()) return false;
    return true;
}

bool Validate::Validate36_20() {
    return rule("Validate36_20", [&] { return postingDate(salesSide()); });
}

bool Validate::passToLines(const HeaderSide& s, int32_t fieldNo) {
    return rule(s.name(fieldNo).c_str(), [&] { return updateLines(s, fieldNo); });
}

bool Validate::Validate36_21() { return passToLines(salesSide(), 21); }
bool Validate::Validate36_29() { return passToLines(salesSide(), 29); }
bool Validate::Validate36_30() { return passToLines(salesSide(), 30); }
bool Validate::Validate36_28() {
    return rule("Validate36_28", [] { return true; });
}

// Sets the due date, discount date and discount percentage, then runs the rule of field 25, which
// limits field 119 and can lead on to the line amounts. A refusal anywhere along that path comes
// back as this rule's result.
bool Validate::paymentTerms(const HeaderSide& s) {
    const std::string name = s.name(23);
    return rule(name.c_str(), [&] {
        // With field 1 at 3, terms are not applied: dates and discount keep their values and the
        // rule of field 25 is not run.
        if (same(f(1), 3)) return true;
        // Without both a code and a date there is nothing to calculate from, so both dates take
        // over field 99 as it is, even when empty, and the discount becomes zero.
        if (notBlank(f(23)) && !f(99).isEmpty()) {
            readInto(3, filters({{1, lib().AsFilter(f(23))}}));
            if (bufferEmpty(3)) {
                SetStopLabel(name + "-A");
                values[1] = lib().AsFilter(f(23));
                return false;
            }
            const Date base = f(99).toDate();
            set(24, lib().CalcDate(textOf(bufferValue(3, 2)), base));
            set(26, lib().CalcDate(textOf(bufferValue(3, 3)), base));
            set(25, bufferValue(3, 4));
        } else {
            set(24, f(99));
            set(26, f(99));
            set(25, zero());
        }
        return (this->*s.rule25)();
    });
}

bool Validate::paymentDiscount(const HeaderSide& s) {
    const std::string name = s.name(25);
    return rule(name.c_str(), [&] {
        readInto(98, Variant());
        if (bufferEmpty(98)) {
            SetStopLabel(name + "-A");
            return false;
        }
        // Field 119 gets the smaller of the two values: with a limit of 3, a discount of 2 gives 2
        // and one of 5 gives 3.
        const Variant cap = bufferValue(98, 69);
        set(119, compareValues(f(25), cap) == ValueOrder::Less ? f(25) : cap);
        return (this->*s.rule119)();
    });
}

bool Validate::Validate36_23() { return paymentTerms(salesSide()); }
bool Validate::Validate36_25() { return paymentDiscount(salesSide()); }
bool Validate::Validate36_99() {
    return rule("Validate36_99", [&] { return Validate36_23(); });
}

bool Validate::currencyCode(const HeaderSide& s) {
    return rule(s.name(32).c_str(), [&] {
        // When another field's rule leads here, only the factor is renewed. Validate36_4, for one,
        // decides for itself afterwards whether to recreate the lines.
        if (currentFieldNo != 32) return UpdateCurrencyFactor();
        // A different currency makes the old line prices useless, so the lines are entered again.
        // The factor has to be renewed first, as the line rules work with the header's values.
        if (differs(f(32), xf(32))) return UpdateCurrencyFactor() && recreateLines(s);
        // The same code entered again only fetches the current rate, and the lines follow if the
        // factor has moved.
        if (notBlank(f(32))) {
            if (!UpdateCurrencyFactor()) return false;
            if (differs(f(33), xf(33)) && !(this->*s.confirmFactor)()) return false;
        }
        return true;
    });
}

bool Validate::currencyFactor(const HeaderSide& s) {
    // An unchanged factor succeeds at once; otherwise updateLines runs the price rule for the
    // lines.
    return rule(s.name(33).c_str(), [&] { return !differs(f(33), xf(33)) || updateLines(s, 33); });
}

bool Validate::Validate36_32() { return currencyCode(salesSide()); }
bool Validate::Validate36_33() { return currencyFactor(salesSide()); }

bool Validate::ConfirmUpdateCurrencyFactor() {
    return rule("ConfirmUpdateCurrencyFactor", [&] { return Validate36_33(); });
}

// Works on fields 1, 20, 32 and 33, which both headers number alike.
bool Validate::UpdateCurrencyFactor() {
    return rule("UpdateCurrencyFactor", [&] {
        // The local currency has no factor. Zero marks that case, and callers tell it from a
        // failed lookup by the blank code.
        if (isBlank(f(32))) {
            set(33, zero());
            return true;
        }
        // Documents with field 1 at 0 use today's rate; the others use the date in field 20.
        const Date rateDate = same(f(1), 0) ? today() : f(20).toDate();
        set(33, lib().ExchangeRate(textOf(f(32)), rateDate));
        // A zero factor means no usable rate was obtained, and it must not reach the conversions.
        if (isZero(f(33))) {
            SetStopLabel("UpdateCurrencyFactor-A");
            return false;
        }
        return true;
    });
}

}  // namespace quellon::modules
