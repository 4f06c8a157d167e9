/*
 * Checks the exact text that printValue returns, using tables of label, value and expected string.
 * The first test runs through the kinds of Variant, with nested, empty and two-dimensional arrays
 * among them, and the second through the escaping of text. Two small Object classes, one with a
 * progID and one without, supply the names that objects print. The tables compare whole strings,
 * so a change of the printed form has to be made here too.
 */
#include "outside/qapsh/value_printer.h"

#include <gtest/gtest.h>

#include "platform/automation/classinfo.h"
#include "platform/automation/convert.h"

using namespace quellon;
using quellon::qapsh::printValue;

namespace {

// Its ClassInfo carries a progID, and that is the name the object row expects, not TRegistered.
class Registered final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<Registered>("Printer.Registered", "{6C1D5E0A-3F0B-4E4B-9D4C-1A2B3C4D5E6F}", "TRegistered");
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
};

// Without a progID the class name stands in for it.
class Unregistered final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<Unregistered>("", "", "TUnregistered");
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
};

// The result is dereferenced at once, so the parts must form a real date; the time defaults to
// midnight.
Variant date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return *dateFromParts({y, mo, d, h, mi, s}); }

// Rows run 0 to 1 and columns 1 to 2, so swapped dimensions or wrong offsets would show in the
// printed bounds and cells.
Variant grid2x2() {
    SafeArray m = SafeArray::matrix(0, 1, 1, 2);
    m.at(0, 1) = 1;
    m.at(0, 2) = 2;
    m.at(1, 1) = "a";
    m.at(1, 2) = Variant();
    return m;
}

struct Case {
    const char* label;
    Variant value;
    const char* printed;
};

}  // namespace

TEST(ValuePrinter, EveryKindInItsCanonicalForm) {
    // The by-reference row refers to this variable, which must outlive the table; the row expects
    // the value behind the reference.
    Variant target = int16_t{7};
    SafeArray fromOne = SafeArray::vector(1, 2);
    fromOne.at(1) = true;
    fromOne.at(2) = ErrorCode{DISP_E_PARAMNOTFOUND};
    // The C++ type of a literal picks its kind: int16_t gives I2, float R4, double R8. Currency
    // counts ten-thousandths, so 12345 prints as 1.2345 and -5 as -0.0005.
    const Case cases[] = {
        {"empty", Variant(), "Empty"},
        {"null", Variant::null(), "Null"},
        {"nothing", Variant::nothing(), "Nothing"},
        {"i2", int16_t{-5}, "I2 -5"},
        {"i4", int32_t{2147483647}, "I4 2147483647"},
        {"r4 shortest", 0.1f, "R4 0.1"},
        {"r8 shortest", 0.1, "R8 0.1"},
        {"r8 third", 1.0 / 3, "R8 0.3333333333333333"},
        {"r8 whole", 100.0, "R8 100"},
        {"r8 large", 1e21, "R8 1e+21"},
        {"r8 negative", -2.5, "R8 -2.5"},
        {"currency four places", Currency{12345}, "CY 1.2345"},
        {"currency whole", Currency{20000}, "CY 2"},
        {"currency trimmed", Currency{15000}, "CY 1.5"},
        {"currency small negative", Currency{-5}, "CY -0.0005"},
        {"date", date(2000, 3, 15), "Date 2000-03-15 00:00:00"},
        {"date and time", date(1999, 12, 31, 23, 59, 58), "Date 1999-12-31 23:59:58"},
        {"date before the epoch", date(1899, 12, 29, 6), "Date 1899-12-29 06:00:00"},
        {"bool", true, "Bool True"},
        {"bool false", false, "Bool False"},
        {"error", ErrorCode{DISP_E_PARAMNOTFOUND}, "Error 0x80020004"},
        {"bytes", Bytes{0x01, 0xFF, 0x0a}, "Bytes [01 FF 0A]"},
        {"no bytes", Bytes{}, "Bytes []"},
        {"object by progID", Variant(make<Registered>()), "Object Printer.Registered"},
        {"object by class name", Variant(make<Unregistered>()), "Object TUnregistered"},
        {"array", makeArray({1, "a"}), "Array(0 to 1) [I4 1, Text \"a\"]"},
        {"empty array", makeArray({}), "Array(0 to -1) []"},
        {"lower bound 1", fromOne, "Array(1 to 2) [Bool True, Error 0x80020004]"},
        {"nested", makeArray({makeArray({int16_t{1}}), makeArray({})}),
         "Array(0 to 1) [Array(0 to 0) [I2 1], Array(0 to -1) []]"},
        {"two dimensions", grid2x2(), "Array(0 to 1, 1 to 2) [[I4 1, I4 2], [Text \"a\", Empty]]"},
        {"rows without columns", SafeArray::matrix(0, 1, 0, -1), "Array(0 to 1, 0 to -1) [[], []]"},
        {"by reference", Variant::byRef(target), "I2 7"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the label tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(printValue(c.value), c.printed) << c.label;
}

TEST(ValuePrinter, TextEscapesControlsQuotesAndBackslashesButNotUtf8) {
    // The row of other controls gives its length, 4, because its text starts with a zero byte,
    // where a plain C string would end.
    const Case cases[] = {
        {"named controls", "a\r\nb\tc", R"(Text "a\r\nb\tc")"},
        {"quote and backslash", "say \"C:\\x\"", R"(Text "say \"C:\\x\"")"},
        {"other controls", std::string("\x00\x01\x1f\x7f", 4), R"(Text "\x00\x01\x1F\x7F")"},
        {"utf-8 passes", "žluťoučký kůň", "Text \"žluťoučký kůň\""},
        {"empty", "", "Text \"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(printValue(c.value), c.printed) << c.label;
}
