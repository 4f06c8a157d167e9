/*
 * Converts the values a Variant can hold into one another, raising AutomationError with a type
 * mismatch or an overflow when a value does not fit. Conversions look through by-reference values
 * with deref and switch on the type found; where a plain value is wanted, an object is replaced by
 * its default value and converted again. The text parsers and formatters take a locale from the
 * caller, and the Variant members pass the system locale. Dates count days from 1899-12-30, and
 * currency is a 64-bit count of ten-thousandths.
 */
#include "platform/automation/convert.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/automation/object.h"
#include "platform/text/casefold.h"

namespace quellon {
namespace {

[[noreturn]] void mismatch(const char* from, const char* to) {
    throw AutomationError(DISP_E_TYPEMISMATCH, std::string("Type mismatch: cannot convert ") + from + " to " + to);
}
[[noreturn]] void overflow(const char* to) { throw AutomationError(DISP_E_OVERFLOW, std::string("Overflow converting to ") + to); }

// Days from 0001-01-01 (proleptic Gregorian) for the civil date; the classic
// era-based algorithm keeps it exact over the whole range.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is made to start in March, which puts the leap day at its very end; January and
    // February therefore count with the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Counts days from 1 March with the month lengths folded into one formula: 1 April has month
    // number 1, and (153 * 1 + 2) / 5 gives 31, the length of March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;  // days since 1970-01-01
}

// The inverse of daysFromCivil, by the same March-based years and eras of 146097 days; the month
// and year are turned back to January-based ones at the end.
void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The divisions take out the leap days counted so far, so that dividing by 365 gives the year.
    // The last term keeps day 146096, the final day of an era, in year 399 instead of 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

const int64_t oleEpoch = daysFromCivil(1899, 12, 30);

Variant defaultValue(const Variant& v, const char* to) {
    const Ref<Object>& o = v.object();
    if (!o) throw AutomationError(DISP_E_TYPEMISMATCH, std::string("Object variable not set: cannot convert Nothing to ") + to);
    return o->defaultValue();
}

// Rounds first and checks the range afterwards, so 32767.4 becomes I2 32767 while 32767.5 rounds
// to 32768 and overflows. Null has no case of its own and ends as a type mismatch.
int32_t toInteger(const Variant& in, double lo, double hi, const char* name) {
    const Variant& v = in.deref();
    double d;
    switch (v.type()) {
    case VarType::Empty: return 0;
    case VarType::I2: return v.i2();
    case VarType::I4: d = v.i4(); break;
    case VarType::R4: d = roundHalfEven(v.r4()); break;
    case VarType::R8: d = roundHalfEven(v.r8()); break;
    case VarType::Currency: d = roundHalfEven(currencyToDouble(v.currency())); break;
    case VarType::Date: d = roundHalfEven(v.date().value); break;
    case VarType::Bool: return v.boolean() ? -1 : 0;
    case VarType::Text: {
        auto n = parseNumber(v.text(), text::systemLocale());
        if (!n) mismatch("Text", name);
        d = roundHalfEven(*n);
        break;
    }
    case VarType::Object: return toInteger(defaultValue(v, name), lo, hi, name);
    default: mismatch(varTypeName(v.type()), name);
    }
    // Written as a negated test so that a NaN, which fails both comparisons, overflows here and
    // does not reach the cast, whose result would be undefined.
    if (!(d >= lo && d <= hi)) overflow(name);
    return static_cast<int32_t>(d);
}

}  // namespace

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. nearbyint follows the thread's
// rounding mode, so changing that mode would change the conversions here.
double roundHalfEven(double v) {
    double r = std::nearbyint(v);  // the default rounding mode is to nearest, ties to even
    return r;
}

std::optional<Date> dateFromParts(const text::DateParts& p) {
    if (!text::isValidDate(p.year, p.month, p.day)) return std::nullopt;
    // The value is a signed day with an unsigned time: 1899-12-29 06:00 is day -1 and fraction
    // 0.25, stored as -1.25, not as -0.75.
    double days = static_cast<double>(daysFromCivil(p.year, p.month, p.day) - oleEpoch);
    double frac = (p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0;
    // Before the epoch the fraction still counts forwards from midnight.
    return Date{days >= 0 ? days + frac : days - frac};
}

text::DateParts partsFromDate(Date d) {
    // trunc, not floor, splits off the day, since a negative value carries its time as a
    // magnitude: -1.25 gives day -1 and 0.25, which is 06:00.
    double whole = std::trunc(d.value);
    double frac = std::fabs(d.value - whole);
    int64_t secs = static_cast<int64_t>(std::llround(frac * 86400.0));
    int64_t days = static_cast<int64_t>(whole);
    if (secs >= 86400) {
        secs -= 86400;
        days += d.value >= 0 ? 1 : -1;
    }
    text::DateParts p;
    civilFromDays(days + oleEpoch, p.year, p.month, p.day);
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>(secs / 60 % 60);
    p.second = static_cast<int>(secs % 60);
    return p;
}

static std::string withSeparator(std::string s, char sep) {
    if (sep != '.')
        for (char& c : s)
            if (c == '.') c = sep;
    return s;
}

// Fifteen digits hide binary noise, so the sum of 0.1 and 0.2 prints as 0.3; %G drops trailing
// zeros and turns to an exponent from 1E+15 upwards.
std::string formatR8(double v, const text::Locale& locale) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", v);
    return withSeparator(buf, locale.decimalSeparator);
}

std::string formatR4(float v, const text::Locale& locale) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(v));
    return withSeparator(buf, locale.decimalSeparator);
}

std::string formatCurrency(Currency c, const text::Locale& locale) {
    // The smallest int64 has no positive counterpart, so one is added before negating and once
    // more afterwards, in unsigned arithmetic.
    uint64_t a = c.scaled < 0 ? static_cast<uint64_t>(-(c.scaled + 1)) + 1 : static_cast<uint64_t>(c.scaled);
    std::string s = c.scaled < 0 ? "-" : "";
    s += std::to_string(a / 10000);
    uint64_t frac = a % 10000;
    if (frac) {
        char buf[8];
        // Padded to four places before the trailing zeros go, so that each digit keeps its place:
        // scaled 10500 has frac 500, which becomes 0500 and then 05, giving 1.05 with '.' as the
        // separator.
        std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
        std::string f = buf;
        while (!f.empty() && f.back() == '0') f.pop_back();
        s += locale.decimalSeparator;
        s += f;
    }
    return s;
}

std::string formatDate(Date d, const text::Locale& locale) {
    text::DateParts p = partsFromDate(d);
    bool hasTime = p.hour || p.minute || p.second;
    // Day 0 counts as no date, so 0.5 prints as a time alone. The value 0 has no time either, and
    // the test for that comes first and prints it as a date.
    bool hasDate = std::trunc(d.value) != 0;
    if (!hasTime) return text::formatDate(p, locale.shortDate);
    if (!hasDate) return text::formatTime(p, locale.longTime);
    return text::formatDate(p, locale.shortDate) + " " + text::formatTime(p, locale.longTime);
}

// Collects the digits of a number text in C form ("-123.45e3"); nullopt when it is not one.
static std::optional<std::string> normaliseNumber(std::string_view in, const text::Locale& locale) {
    std::string_view s = text::trim(in);
    std::string out;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out.push_back(s[i++]);
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            out.push_back(c);
            digits = true;
        } else if (c == locale.decimalSeparator && !point) {
            out.push_back('.');
            point = true;
        } else if (c == locale.groupSeparator && !point && digits) {
            // Dropped without checking group sizes: with ',' as the separator, 1,234 and 12,34
            // both read as 1234.
            continue;
        } else {
            break;
        }
    }
    if (!digits) return std::nullopt;
    // D is taken as an exponent mark like E and written as 'e', the letter parseCurrency searches
    // for. A mark with no digits after it makes the whole text invalid.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        size_t j = i + 1;
        std::string exp = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp.push_back(s[j++]);
        size_t start = j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) exp.push_back(s[j++]);
        if (j == start) return std::nullopt;
        out += exp;
        i = j;
    }
    if (i != s.size()) return std::nullopt;
    return out;
}

std::optional<double> parseNumber(std::string_view s, const text::Locale& locale) {
    auto n = normaliseNumber(s, locale);
    if (!n) return std::nullopt;
    double v = std::strtod(n->c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<Currency> parseCurrency(std::string_view s, const text::Locale& locale) {
    auto n = normaliseNumber(s, locale);
    if (!n) return std::nullopt;
    if (n->find('e') != std::string::npos) {
        double v = std::strtod(n->c_str(), nullptr);
        if (!(std::fabs(v) < 922337203685477.0)) return std::nullopt;
        return Currency{static_cast<int64_t>(roundHalfEven(v * 10000.0))};
    }
    // Exact: integer digits, then the decimals rounded half to even at the fourth place.
    bool neg = (*n)[0] == '-';
    size_t i = ((*n)[0] == '-' || (*n)[0] == '+') ? 1 : 0;
    __int128 value = 0;
    int decimals = -1;
    int roundDigit = -1;
    bool stickyNonZero = false;
    for (; i < n->size(); ++i) {
        char c = (*n)[i];
        if (c == '.') {
            decimals = 0;
            continue;
        }
        int dgt = c - '0';
        if (decimals >= 4) {
            if (roundDigit < 0) roundDigit = dgt;
            else if (dgt) stickyNonZero = true;
            continue;
        }
        value = value * 10 + dgt;
        if (decimals >= 0) ++decimals;
        // Stops long digit strings before they could overflow the 128-bit value. Anything past
        // this limit is already out of range, since the steps below never make the magnitude
        // smaller.
        if (value > static_cast<__int128>(std::numeric_limits<int64_t>::max()) * 10) return std::nullopt;
    }
    if (decimals < 0) decimals = 0;
    for (; decimals < 4; ++decimals) value *= 10;
    // Works on the scaled value: 1.00005 holds 10000 with round digit 5 and stays, as 10000 is
    // even; 1.00015 holds 10001 and becomes 10002; 1.000051 goes up to 10001 because a nonzero
    // digit follows the 5.
    if (roundDigit > 5 || (roundDigit == 5 && (stickyNonZero || (value & 1)))) ++value;
    if (neg) value = -value;
    if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min()) return std::nullopt;
    return Currency{static_cast<int64_t>(value)};
}

Currency currencyFromDouble(double v) {
    double scaled = roundHalfEven(v * 10000.0);
    // The limits lie just inside 2^63, which is itself too large for int64, so the cast is in
    // range. NaN fails the test too and is reported as an overflow.
    if (!(scaled >= -9.223372036854775e18 && scaled <= 9.223372036854775e18)) overflow("Currency");
    return Currency{static_cast<int64_t>(scaled)};
}

double currencyToDouble(Currency c) { return static_cast<double>(c.scaled) / 10000.0; }

// ---- Variant's conversions ----

std::string Variant::toText() && {
    // Only a text held here: a by-reference value's target belongs to someone else.
    if (auto* own = std::get_if<std::string>(&v_)) return std::move(*own);
    return static_cast<const Variant&>(*this).toText();
}

std::string Variant::toText() const& {
    const Variant& v = deref();
    // The locale only for the kinds it formats: most values turned to text are texts.
    switch (v.type()) {
    case VarType::Empty: return {};
    case VarType::I2: return std::to_string(v.i2());
    case VarType::I4: return std::to_string(v.i4());
    case VarType::R4: return formatR4(v.r4(), text::systemLocale());
    case VarType::R8: return formatR8(v.r8(), text::systemLocale());
    case VarType::Currency: return formatCurrency(v.currency(), text::systemLocale());
    case VarType::Date: return formatDate(v.date(), text::systemLocale());
    case VarType::Bool: return v.boolean() ? "True" : "False";
    case VarType::Text: return v.text();
    case VarType::Object: return defaultValue(v, "Text").toText();
    case VarType::Null: throw AutomationError(DISP_E_TYPEMISMATCH, "Invalid use of Null");
    default: mismatch(varTypeName(v.type()), "Text");
    }
}

int16_t Variant::toI2() const { return static_cast<int16_t>(toInteger(*this, -32768.0, 32767.0, "I2")); }
int32_t Variant::toI4() const {
    // The common case, a 32-bit integer held here, without the conversion's round trip through a double.
    if (const auto* own = std::get_if<int32_t>(&v_)) return *own;
    return toInteger(*this, -2147483648.0, 2147483647.0, "I4");
}

double Variant::toR8() const {
    const Variant& v = deref();
    switch (v.type()) {
    case VarType::Empty: return 0;
    case VarType::I2: return v.i2();
    case VarType::I4: return v.i4();
    case VarType::R4: return v.r4();
    case VarType::R8: return v.r8();
    case VarType::Currency: return currencyToDouble(v.currency());
    case VarType::Date: return v.date().value;
    case VarType::Bool: return v.boolean() ? -1 : 0;
    case VarType::Text: {
        auto n = parseNumber(v.text(), text::systemLocale());
        if (!n) mismatch("Text", "R8");
        return *n;
    }
    case VarType::Object: return defaultValue(v, "R8").toR8();
    default: mismatch(varTypeName(v.type()), "R8");
    }
}

float Variant::toR4() const {
    double d = toR8();
    if (std::fabs(d) > std::numeric_limits<float>::max()) overflow("R4");
    return static_cast<float>(d);
}

Currency Variant::toCurrency() const {
    const Variant& v = deref();
    switch (v.type()) {
    case VarType::Currency: return v.currency();
    case VarType::I2: return Currency{int64_t{v.i2()} * Currency::scale};
    case VarType::I4: return Currency{int64_t{v.i4()} * Currency::scale};
    case VarType::Text: {
        auto c = parseCurrency(v.text(), text::systemLocale());
        if (!c) {
            // The nullopt from parseCurrency does not say why. If the text still reads as a
            // number, it was too large for a Currency; otherwise it is reported as a mismatch.
            if (parseNumber(v.text(), text::systemLocale())) overflow("Currency");
            mismatch("Text", "Currency");
        }
        return *c;
    }
    case VarType::Object: return defaultValue(v, "Currency").toCurrency();
    default: return currencyFromDouble(v.toR8());
    }
}

Date Variant::toDate() const {
    const Variant& v = deref();
    switch (v.type()) {
    case VarType::Date: return v.date();
    case VarType::Text: {
        const text::Locale& loc = text::systemLocale();
        if (auto p = text::parseDateTime(v.text(), loc)) {
            if (auto d = dateFromParts(*p)) return *d;
        }
        // Reached also when a date was read but is not a valid one. A time alone becomes a
        // fraction of day 0: 06:00 is 0.25.
        if (auto t = text::parseTime(v.text())) return Date{(t->hour * 3600.0 + t->minute * 60.0 + t->second) / 86400.0};
        mismatch("Text", "Date");
    }
    case VarType::Object: return defaultValue(v, "Date").toDate();
    default: {
        double d = v.toR8();
        // The open bounds leave room for a time on the first and last days: -657434.75 still falls
        // on 0100-01-01, and 2958465.5 is noon on 9999-12-31.
        if (!(d > -657435.0 && d < 2958466.0)) overflow("Date");
        return Date{d};
    }
    }
}

bool Variant::toBool() const {
    if (const auto* own = std::get_if<bool>(&v_)) return *own;
    const Variant& v = deref();
    switch (v.type()) {
    case VarType::Empty: return false;
    case VarType::Bool: return v.boolean();
    case VarType::Text: {
        std::string_view t = text::trim(v.text());
        if (text::iequals(t, "True")) return true;
        if (text::iequals(t, "False")) return false;
        auto n = parseNumber(t, text::systemLocale());
        if (!n) mismatch("Text", "Bool");
        return *n != 0;
    }
    case VarType::Object: return defaultValue(v, "Bool").toBool();
    case VarType::Currency: return v.currency().scaled != 0;
    default: return v.toR8() != 0;
    }
}

Ref<Object> Variant::toObject() const {
    const Variant& v = deref();
    switch (v.type()) {
    case VarType::Empty: return nullptr;
    case VarType::Object: return v.object();
    default: mismatch(varTypeName(v.type()), "Object");
    }
}

Variant Variant::changeType(VarType to) const {
    switch (to) {
    case VarType::Empty: return Variant();
    case VarType::Null: return Variant::null();
    case VarType::I2: return toI2();
    case VarType::I4: return toI4();
    case VarType::R4: return toR4();
    case VarType::R8: return toR8();
    case VarType::Currency: return toCurrency();
    case VarType::Date: return toDate();
    case VarType::Bool: return toBool();
    case VarType::Text: return toText();
    case VarType::Object: return toObject();
    default:
        // Types without a conversion of their own are accepted only when the value, looked through
        // any reference, already has that type; it is then returned unchanged.
        if (deref().type() == to) return deref();
        mismatch(varTypeName(deref().type()), varTypeName(to));
    }
}

}  // namespace quellon
