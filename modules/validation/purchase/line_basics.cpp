// A purchase line's blank defaults, the change of its type, whether it may
// still change, and the rules of the fields the header pushes into its lines.
#include <algorithm>

#include "modules/validation/purchase/line_stops.h"

namespace quellon::modules {

using namespace purchase;

namespace {

// Resets a line to typed defaults and decides which changes to it are allowed. Init39 blanks every
// column of a row, key fields included, so a rule that resets a line saves what must survive and
// writes it back, as the change of type does before it goes on to field 5601. Modify39 and the
// rule of field 10 refuse a line whose field 5495 is not zero. The remaining rules accept any
// value.
constexpr int32_t TextDefaults[] = {2,  3,  6,  7,  8,  11, 12, 13, 40, 41, 45, 47, 48, 49,   53,   63,   68,   70,   71,   74,   75,
                                    78, 79, 81, 82, 83, 85, 87, 89, 90, 91, 97, 5400, 5401, 5402, 5403, 5407, 5602, 5609, 5610, 5611, 5612};
constexpr int32_t ZeroDefaults[] = {1,  4,  5,  15, 16, 17, 18, 22, 23, 25, 26,   27,   28,   29,   30,   31,   34,
                                    35, 36, 37, 38, 54, 57, 58, 59, 60, 61, 64,   67,   69,   72,   77,   80,   92,
                                    93, 95, 96, 98, 99, 100, 5404, 5415, 5416, 5417, 5418, 5458, 5460, 5461, 5495, 5601, 5603};
constexpr int32_t FalseDefaults[] = {32, 73, 86, 88, 101, 5605, 5606, 5613};

template <size_t N>
bool listed(const int32_t (&list)[N], int32_t field) {
    return std::find(std::begin(list), std::end(list), field) != std::end(list);
}

Variant defaultOf(const Variant& id) {
    if (!id.isNumeric()) return {};
    const int32_t field = id.toI4();
    // These two tests must come before the lists, because 32 is also in FalseDefaults and 5404 in
    // ZeroDefaults; tested later, they would come out as false and zero.
    if (field == 32) return true;
    if (field == 5404) return 1.0;
    if (listed(TextDefaults, field)) return "";
    if (listed(ZeroDefaults, field)) return zero();
    if (listed(FalseDefaults, field)) return false;
    return {};
}

}  // namespace

bool Validate::Init39(int32_t row) {
    return lineRule("Init39", row, [&] {
        SafeArray& l = lines.deref().mutableArray();
        // Row 0 holds the field numbers, so row must be the index of a real line: passing 0 would
        // overwrite the numbers themselves.
        for (int32_t c = l.lbound(2); c <= l.ubound(2); ++c) l.at(row, c) = defaultOf(l.at(0, c));
        return true;
    });
}

bool Validate::Modify39(int32_t row) {
    return lineRule("Modify39", row, [&] { return isZero(lf(row, 5495)) || stopKeys(*this, row, "Modify39-A"); });
}

bool Validate::Validate39_10(int32_t row) {
    return lineRule("Validate39_10", row,
                    [&] { return isZero(lf(row, 5495)) || stopKeys(*this, row, "Validate39_10-A"); });
}

// This rule and the eight after it check nothing, but they must exist because purchaseSide points
// to them.
bool Validate::Validate39_11(int32_t) { return rule("Validate39_11", [] { return true; }); }
bool Validate::Validate39_12(int32_t) { return rule("Validate39_12", [] { return true; }); }
bool Validate::Validate39_40(int32_t) { return rule("Validate39_40", [] { return true; }); }
bool Validate::Validate39_41(int32_t) { return rule("Validate39_41", [] { return true; }); }
bool Validate::Validate39_78(int32_t) { return rule("Validate39_78", [] { return true; }); }
bool Validate::Validate39_79(int32_t) { return rule("Validate39_79", [] { return true; }); }
bool Validate::Validate39_81(int32_t) { return rule("Validate39_81", [] { return true; }); }
bool Validate::Validate39_82(int32_t) { return rule("Validate39_82", [] { return true; }); }
bool Validate::Validate39_83(int32_t) { return rule("Validate39_83", [] { return true; }); }

bool Validate::Validate39_5(int32_t row) {
    return lineRule("Validate39_5", row, [&] {
        if (lineBlocked(*this, row, "Validate39_5", 73)) return false;
        constexpr int32_t kept[] = {1, 3, 4, 5, 101};
        Variant keep[5];
        // Saved before Init39 wipes the row. The new type in field 5 is among the kept values, so
        // the line is blank except for its keys, its type and field 101.
        for (int i = 0; i < 5; ++i) keep[i] = lf(row, kept[i]);
        if (!Init39(row)) return false;
        for (int i = 0; i < 5; ++i) setl(row, kept[i], keep[i]);
        return Validate39_5601(row);
    });
}

}  // namespace quellon::modules
