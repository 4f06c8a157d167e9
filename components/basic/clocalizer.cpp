/*
 * Turns values into display texts by the rules of the current language. setCurrentLanguage loads a
 * record of symbols, masks and patterns from the init list, and the formatting methods read that
 * record. A value enters through format or formatText, which either looks up a text for a code or
 * passes it on to formatByType, where the value's type picks the formatter and, if no format was
 * given, the default mask. Integer masks also serve the whole part of reals. init must come first,
 * since it supplies the init list, the text manager and the log manager.
 */
#include "components/basic/clocalizer.h"

#include <cmath>
#include <cstdio>

#include "components/basic/comp_helpers.h"
#include "components/basic/date_pattern.h"
#include "components/basic/str_trim.h"
#include "platform/text/casefold.h"

using quellon::Variant;
using quellon::VarType;
namespace text = quellon::text;

const quellon::ClassInfo& TCLocalizer::staticClassInfo() {
    using T = TCLocalizer;
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApComp.CLocalizer", "{7DD765F7-0834-11D3-AE95-006008BDC1E8}", "TCLocalizer")
            .method("init", 2, &T::init)
            .outMethod("format", 3, &T::format)
            .get("currentLanguage", 4, &T::currentLanguage)
            .put("currentLanguage", 4, &T::setCurrentLanguage)
            .get("visible", 5, &T::visible)
            .put("visible", 5, &T::setVisible)
            .get("repeatCount", 1, &T::repeatCount)
            .put("repeatCount", 1, &T::setRepeatCount)
            .get("repeatIndex", 6, &T::repeatIndex)
            .put("repeatIndex", 6, &T::setRepeatIndex)
            .method("kill", 7, &T::kill);
    return info;
}

TCLocalizer::TCLocalizer() { traceCall("TCLocalizer.initialize"); }

TCLocalizer::~TCLocalizer() { traceCall("TCLocalizer.destroy"); }

void TCLocalizer::init(const Variant& globals) {
    globals_ = globals;
    logManager_ = tableValue(globals_, "logManager");
    textManager_ = tableValue(globals_, "textManager");
    initList_ = tableValue(globals_, "initList");
    Variant language;
    if (initList_.isObject() && initList_.object()) language = tableValue(initList_, "DefaultLanguage");
    // This comes last because it reads initList_ and may write through logManager_. Without a
    // default language it is called with an empty text, which is logged as a bad entry.
    setCurrentLanguage(language.isEmpty() || language.isNull() ? std::string() : language.toText());
}

void TCLocalizer::setCurrentLanguage(const std::string& language) {
    // The order must be that of Entry, since one number picks both the suffix and the record slot:
    // for "en" and slot 0 the key is "en.DecimalSymbol".
    static const char* const suffixes[EntryCount] = {
        ".DecimalSymbol", ".GroupingSymbol", ".AMSymbol",   ".PMSymbol",
        ".TrueSymbol",    ".FalseSymbol",    ".TimeFormat", ".DateFormat",
        ".DefaultIntegerFormat", ".DefaultCurrencyFormat", ".DefaultRealFormat", ".DefaultDateTimeFormat"};
    // The language changes even if its record is incomplete. Missing entries become empty texts,
    // and one log line covers them all.
    language_ = language;
    bool complete = !language.empty();
    for (int e = 0; e < EntryCount; ++e) {
        Variant v;
        if (initList_.isObject() && initList_.object()) v = tableValue(initList_, language + suffixes[e]);
        record_[e] = v.isEmpty() || v.isNull() ? std::string() : v.toText();
        if (record_[e].empty()) complete = false;
    }
    // A "/" of the date pattern stays "/" whatever the system's date separator.
    for (char& c : record_[DateFormat])
        if (c == '/') c = '$';
    if (!complete)
        quellon::objectOf(logManager_, "WriteLogLine")
            .call("WriteLogLine", {3, "TCLocalizer.SetCurrentLanguage:", 0, "Bad .ini entry (Language: " + language + ")"});
}

// Gives up the four outside objects but keeps language and record, so masks still work. Setting a
// language after this would find no init list and empty the record.
void TCLocalizer::kill() {
    globals_ = Variant();
    logManager_ = Variant();
    textManager_ = Variant();
    initList_ = Variant();
}

std::string TCLocalizer::lookUp(const std::string& key) {
    // Starts as an empty text, which is the result if getText leaves it untouched.
    Variant result = "";
    quellon::objectOf(textManager_, "getText").call("getText", {key, language_, Variant::byRef(result)});
    return result.toText();
}

namespace {

std::string plainText(const Variant& item) {
    const Variant& v = item.deref();
    return v.isEmpty() || v.isNull() ? std::string() : v.toText();
}

}  // namespace

std::string TCLocalizer::format(const Variant& item, std::optional<std::string> format) {
    static const std::string none;
    return formatText(item, format ? *format : none);
}

std::string TCLocalizer::formatText(const Variant& item, const std::string& format) {
    // A null format means the record's default for the value's type.
    if (format.empty()) return formatByType(item, nullptr);
    if (size_t p = posText("TEXT:", format)) {
        // posText counts from one and gives zero for no match, so p + 4 is the zero-based place
        // right after the marker. "TEXT:Color" with item 7 gives p = 1, prefix "Color" and the key
        // "Color.7".
        std::string prefix = trimRightSpaces(trimLeftSpaces(text::charSlice(format, p + 4)));
        return lookUp(prefix + "." + plainText(item));
    }
    return formatByType(item, &format);
}

std::string TCLocalizer::formatByType(const Variant& item, const std::string* format) {
    const Variant& v = item.deref();
    auto fmt = [&](Entry fallback) -> const std::string& { return format ? *format : entry(fallback); };
    switch (v.type()) {
    case VarType::I2:
    case VarType::I4: return formatInteger(v, fmt(DefaultIntegerFormat));
    case VarType::R4:
    case VarType::R8: return formatReal(v.toR8(), fmt(DefaultRealFormat));
    case VarType::Currency: return formatReal(v.toR8(), fmt(DefaultCurrencyFormat));
    case VarType::Date: return formatDateTime(v.date(), fmt(DefaultDateTimeFormat));
    case VarType::Bool: return formatBoolean(v);
    default: return plainText(v);
    }
}

std::string TCLocalizer::formatSign(const Variant& value, const std::string& prefix) {
    double x = value.toR8();
    // Only the sign counts: prefix "Trend" with -4 looks up "Trend.-", and with 0 "Trend.0".
    return lookUp(prefix + (x > 0 ? ".+" : x < 0 ? ".-" : ".0"));
}

// Whole numbers come as integers or, from formatReal, as a double without a fraction, which is
// printed in full rather than with an exponent.
std::string TCLocalizer::formatInteger(const Variant& value, const std::string& mask) {
    std::string s = value.type() == VarType::R8 ? [&] {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.0f", value.r8());
        return std::string(buf);
    }()
                                                : value.toText();
    bool negative = !s.empty() && s.front() == '-';
    if (negative) s.erase(0, 1);
    if (s.empty()) return {};
    if (text::iequals(text::charSlice(mask, 0, 5), "sign:")) return formatSign(value, std::string(text::charSlice(mask, 5)));
    std::string result;
    size_t n = s.size();
    // The mask is filled from the right and stops when the digits run out, so 12 in "#,###" gives
    // "12" without a stray separator. Other mask characters are skipped.
    for (size_t i = mask.size(); i-- > 0 && n > 0;) {
        if (mask[i] == '#') result.insert(result.begin(), s[--n]);
        else if (mask[i] == ',') result.insert(0, entry(GroupingSymbol));
    }
    // Digits that find no place in the mask are put in front, never dropped: 12345 in "##" stays
    // "12345".
    result.insert(0, s.substr(0, n));
    return negative ? "-" + result : result;
}

// Rounds to as many decimals as the mask has "#" after its point, then builds both parts
// separately. With "," and "." as symbols, 1234.5 in "#,###.##" gives "1,234.50". Without a point
// the whole mask serves the integer part and the value is rounded to a whole number.
std::string TCLocalizer::formatReal(double x, const std::string& mask) {
    const bool negative = x < 0;
    const size_t dot = mask.find('.');
    const bool hasDot = dot != std::string::npos;
    const std::string fractionMask = hasDot ? mask.substr(dot + 1) : mask;
    int decimals = 0;
    if (hasDot)
        for (char c : fractionMask)
            if (c == '#') ++decimals;
    for (int i = 0; i < decimals; ++i) x *= 10;
    // Half away from zero, with a tolerance for values a hair below the half.
    double whole = std::trunc(x), fraction = x - whole;
    // 1.005 with two decimals scales to about 100.49999999999999; the tolerance lifts it to 101,
    // so the result is 1.01 and not 1.00.
    if (x >= 0) x = fraction >= 0.49999999999 ? whole + 1 : whole;
    else x = fraction <= -0.49999999999 ? whole - 1 : whole;
    for (int i = 0; i < decimals; ++i) x /= 10;

    std::string integerText = formatInteger(std::trunc(std::fabs(x)), hasDot ? mask.substr(0, dot) : mask);
    if (!hasDot) return negative ? "-" + integerText : integerText;

    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(x) - std::trunc(std::fabs(x)));
    const std::string fs = buf;
    std::string fractionText;
    // One-based place of the first decimal in a text such as "0.50", just past the zero and the
    // point.
    size_t k = 3;
    size_t r = fractionMask.size();
    for (char c : fractionMask) {
        if (c == '#') {
            if (k > fs.size() || r > fs.size()) {
                fractionText += '0';
                --r;
            } else {
                fractionText += fs[k - 1];
                ++k;
            }
        } else if (c == ',') {
            fractionText += entry(GroupingSymbol);
            --r;
        }
    }
    std::string result = integerText + entry(DecimalSymbol) + fractionText;
    return negative ? "-" + result : result;
}

std::string TCLocalizer::formatDateTime(quellon::Date value, const std::string& format) {
    std::string timeText = formatDatePattern(value, entry(TimeFormat));
    std::string dateText = formatDatePattern(value, entry(DateFormat));
    for (char& c : dateText)
        if (c == '$') c = '/';
    size_t a = posText("DATE", format), b = posText("TIME", format);
    if (a == 0 && b == 0) return {};
    if (b == 0) return dateText;
    if (a == 0) return timeText;
    // The words in the format decide the order: "TIME DATE" puts the time first. A format with
    // neither word gives an empty text.
    return a < b ? dateText + " " + timeText : timeText + " " + dateText;
}

std::string TCLocalizer::formatBoolean(const Variant& value) {
    return value.boolean() ? entry(TrueSymbol) : entry(FalseSymbol);
}
