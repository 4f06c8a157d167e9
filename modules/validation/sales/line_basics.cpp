// A sales line's blank defaults, the change of its type, whether it may still
// change, and the read of its item (which the purchase lines use as well).
#include <algorithm>

#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

using namespace sales;

namespace {

// These three lists settle a field's blank value by its number. A field that is in none of them,
// and not named in defaultOf, is reset to an empty Variant, so a new field that needs "", 0 or
// false has to be listed.
constexpr int32_t TextDefaults[] = {2,  3,  6,  7,  8,  9,  11, 12, 13, 40, 41, 42, 45, 47, 48, 49, 50, 52, 53, 63,
                                    68, 71, 74, 75, 78, 79, 81, 82, 83, 85, 87, 89, 90, 91, 97, 5400, 5402, 5403, 5407};
constexpr int32_t ZeroDefaults[] = {1,  4,  5,  15, 16, 17, 18, 22, 23, 25, 26, 27, 28, 29, 30, 34,
                                    35, 36, 37, 38, 46, 55, 57, 58, 59, 60, 61, 64, 67, 69, 72, 77,
                                    80, 92, 93, 95, 96, 98, 99, 100, 5415, 5416, 5417, 5418, 5458, 5460, 5461, 5495};
constexpr int32_t FalseDefaults[] = {51, 73, 86, 101, 5405};

template <size_t N>
bool listed(const int32_t (&list)[N], int32_t field) {
    return std::find(std::begin(list), std::end(list), field) != std::end(list);
}

// Field 5404 starts at 1 rather than 0 because it is a multiplier and a divisor elsewhere:
// Validate37_15 and Validate37_5495 stop on a zero there.
Variant defaultOf(const Variant& id) {
    if (!id.isNumeric()) return {};
    const int32_t field = id.toI4();
    if (field == 32 || field == 43) return true;
    if (field == 5404) return 1.0;
    if (listed(TextDefaults, field)) return "";
    if (listed(ZeroDefaults, field)) return zero();
    if (listed(FalseDefaults, field)) return false;
    return {};
}

}  // namespace

// Returns true when the line must not change, so callers turn it into a false of their own. The
// tests run in order and the first hit picks the letter: a line with both field 58 and field 60
// set reports A. Fields 3 and 4 go into values for A to D, while E, the test of flagField, sets
// the label alone.
bool sales::lineBlocked(Validate& v, int32_t row, const std::string& name, int32_t flagField) {
    const struct {
        int32_t field;
        bool text;
        char letter;
    } tests[] = {{58, false, 'A'}, {60, false, 'B'}, {5495, false, 'C'}, {63, true, 'D'}};
    for (const auto& t : tests) {
        const Variant value = v.lf(row, t.field);
        if (t.text ? notBlank(value) : notZero(value)) {
            const Variant f3 = v.lf(row, 3), f4 = v.lf(row, 4);
            v.SetStopLabel(name + "-" + t.letter);
            v.values[1] = f3;
            v.values[2] = f4;
            return true;
        }
    }
    if (notZero(v.lf(row, flagField))) {
        v.SetStopLabel(name + "-E");
        return true;
    }
    return false;
}

bool Validate::Init37(int32_t row) {
    return lineRule("Init37", row, [&] {
        SafeArray& l = lines.deref().mutableArray();
        // Row 0 holds the field numbers, so each cell's default is looked up by its column's
        // heading. The whole row is overwritten, and a caller that needs any of it has to copy it
        // out first.
        for (int32_t c = l.lbound(2); c <= l.ubound(2); ++c) l.at(row, c) = defaultOf(l.at(0, c));
        return true;
    });
}

bool Validate::Modify37(int32_t row) {
    return lineRule("Modify37", row, [&] {
        if (notZero(lf(row, 5495))) {
            SetStopLabel("Modify37-A");
            values[1] = lf(row, 3);
            values[2] = lf(row, 4);
            return false;
        }
        return true;
    });
}

bool Validate::Validate37_5(int32_t row) {
    return lineRule("Validate37_5", row, [&] {
        // This has to come before the reset, because Init37 blanks the very fields that the check
        // looks at.
        if (lineBlocked(*this, row, "Validate37_5")) return false;
        // The fields that survive a change of type. Field 6, the number, is left out on purpose of
        // the reset: it belongs to the old type and comes back blank. A field added here needs
        // both loops and the size of keep changed too.
        constexpr int32_t kept[] = {1, 3, 4, 5, 101};
        Variant keep[5];
        for (int i = 0; i < 5; ++i) keep[i] = lf(row, kept[i]);
        if (!Init37(row)) return false;
        for (int i = 0; i < 5; ++i) setl(row, kept[i], keep[i]);
        return true;
    });
}

// Lines holds purchase lines when the purchase rules call this: their field 6
// is the number too.
bool Validate::GetItem(int32_t row) {
    // On success the item stays in buffer 27, where Validate37_5407 and GetQtyPerUnitOfMeasure go
    // on to read it, so this has to run before them. The number is passed through AsFilter to be
    // matched as a literal value.
    return lineRule("GetItem", row, [&] {
        const Variant number = lf(row, 6);
        readInto(27, filters({{1, lib().AsFilter(number)}}));
        if (bufferEmpty(27)) {
            SetStopLabel("GetItem-A");
            values[1] = number;
            return false;
        }
        return true;
    });
}

}  // namespace quellon::modules
