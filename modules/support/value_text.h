#pragma once
// How the support library reads values as text and numbers.
#include <string>
#include <string_view>

#include "platform/automation/variant.h"

namespace quellon::modules {

// A value joined to the empty text: Empty and Null give "", arrays fail.
std::string textOf(const Variant& value);
// Blank: its text, trimmed of spaces, is empty.
bool isBlankValue(const Variant& value);
// The number at the start of a text: leading blanks, a sign, digits with "."
// as the decimal point and an exponent, up to the first other character;
// 0 when the text does not start so.
double numericValue(std::string_view text);
// A text whose positions must fit 16 bits fails beyond 32,767 characters.
void requireShortText(std::string_view text);
// The same for a text of that many characters.
void requireShortLength(size_t characters);
// The value as a multiple of the precision, halves away from zero; unchanged
// for a precision of 0; an overflow of the quotient fails. Every rounding of
// money goes through here.
double roundToPrecision(double value, double precision);
// The local currency's rounding precisions are the general ledger setup's
// (table 98, fields 73 and 74); where it holds 0 the ERP rounds amounts to
// 0.01 and unit amounts to 0.00001. The setup's value, or that default.
inline constexpr double DefaultAmountPrecision = 0.01;
inline constexpr double DefaultUnitAmountPrecision = 0.00001;
Variant precisionOr(const Variant& setup, double fallback);
// The array a list argument must hold; else "Parameter 'AnArray' is not array".
const SafeArray& arrayArgument(const Variant& value);
// A check that failed with the operation's own message.
[[noreturn]] void fail(std::string message);

}  // namespace quellon::modules
