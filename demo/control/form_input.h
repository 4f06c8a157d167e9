#pragma once
// What a box of the order form holds, turned into the value its ERP field
// takes, and the checks a value must pass before the ERP is asked to store it.
// A refusal is the key of a text of the application ("form.notNumber", …);
// the form turns it into words. The ERP itself would refuse the same values
// later, on the save, with a type mismatch that names no field and after
// some lines were written.
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "platform/text/locale.h"

namespace demoform {

// The kind of an ERP field, read off the value the ERP gave for it: a date
// field without a date comes as Empty, every other kind as a value.
enum class Kind { Text, Decimal, Whole, Boolean, Date };
Kind kindOf(const quellon::Variant& stored);

// The largest magnitude an ERP decimal holds.
constexpr double DecimalLimit = 92233720368.0;

// A number as the locale writes it: a sign, the digits with the group separator
// only between groups of three, the decimal separator and its digits. Nothing
// else (no exponent, no separator elsewhere) is a number a user typed.
std::optional<double> readNumber(std::string_view typed, const quellon::text::Locale& locale);
// A number written so, for the words that refuse another.
std::string numberExample(const quellon::text::Locale& locale);

// The typed text as a value of the kind: true with the value, or false with
// the key of the refusal. maxChars 0: the length is not known. Numbers and
// dates as the locale writes them (the page's language), as the form shows them.
bool parseTyped(Kind kind, int maxChars, const std::string& typed, quellon::Variant& value, std::string& refusal,
                const quellon::text::Locale& locale = quellon::text::systemLocale());

// The text of a value as the form shows it: numbers and dates as the locale writes them.
std::string shownValue(const quellon::Variant& value, const quellon::text::Locale& locale);

// Whether a value a rule worked out can be stored in the field: the key of
// the refusal, or the empty text.
std::string checkStorable(Kind kind, int maxChars, const quellon::Variant& value);

}  // namespace demoform
