// The number of a sales line: the line is reset, takes the header's fields and
// what the text, account, item or resource gives, and is priced again with the
// quantity it had.
#include "modules/validation/sales/line_values.h"
#include "modules/validation/validate.h"

namespace quellon::modules {

using namespace sales;

namespace {

// Line field := header field, in the order they are copied.
constexpr std::pair<int32_t, int32_t> HeaderCopies[] = {{2, 2},   {91, 32}, {10, 21},  {40, 29},  {41, 30}, {45, 56},
                                                        {7, 28},  {42, 34}, {78, 76},  {79, 77},  {68, 4},  {74, 74},
                                                        {89, 116}, {81, 97}, {82, 101}, {83, 102}, {85, 114}, {86, 115}};

}  // namespace

// Works in stages that build on each other: check, reset, header fields, fields of the record the
// number names, then VAT, price and quantity. A failed stage returns false at once with its label
// set.
bool Validate::Validate37_6(int32_t row) {
    return lineRule("Validate37_6", row, [&] {
        if (lineBlocked(*this, row, "Validate37_6")) return false;
        // A blank number is accepted before the reset, so the line keeps its other fields as they
        // are.
        if (isBlank(lf(row, 6))) return true;
        // Field 6 is kept here, unlike in Validate37_5, as it is the value being validated. The
        // quantity in field 15 is not kept: the reset makes it zero, and it is fetched from xLines
        // at the end.
        constexpr int32_t kept[] = {1, 3, 4, 5, 6, 101};
        Variant keep[6];
        for (int i = 0; i < 6; ++i) keep[i] = lf(row, kept[i]);
        if (!Init37(row)) return false;
        for (int i = 0; i < 6; ++i) setl(row, kept[i], keep[i]);
        // This has to follow Init37, which would blank the copies, and come before the VAT and tax
        // steps, which read fields 89, 85 and 86 from the line.
        for (auto [line, header] : HeaderCopies) setl(row, line, f(header));

        const std::string number = lib().AsFilter(lf(row, 6));
        const Variant numberFilter = filters({{1, number}});
        // Always returns false, so that a branch can set the label, name the value and leave in
        // one statement.
        auto stop = [&](const char* label, const Variant& value) {
            SetStopLabel(label);
            values[1] = value;
            return false;
        };
        const Variant type = lf(row, 5);
        if (isZero(type)) {
            readInto(7, numberFilter);
            if (bufferEmpty(7)) return stop("Validate37_6-F", number);
            setl(row, 11, bufferValue(7, 2));
        } else if (same(type, 1)) {
            readInto(15, numberFilter);
            if (bufferEmpty(15)) return stop("Validate37_6-G", number);
            if (notZero(bufferValue(15, 4))) return stop("Validate37_6-H", number);
            if (isTrue(bufferValue(15, 13))) return stop("Validate37_6-I", number);
            // Field 14 of the account is asked for only when the line's field 101 is not true.
            if (!isTrue(lf(row, 101)) && !isTrue(bufferValue(15, 14))) return stop("Validate37_6-J", number);
            setl(row, 11, bufferValue(15, 2));
            setl(row, 75, bufferValue(15, 45));
            setl(row, 90, bufferValue(15, 58));
            setl(row, 87, bufferValue(15, 56));
            setl(row, 32, false);
        } else if (same(type, 2)) {
            readInto(27, numberFilter);
            if (bufferEmpty(27)) return stop("Validate37_6-K", number);
            if (isTrue(bufferValue(27, 54))) return stop("Validate37_6-L", bufferValue(27, 1));
            if (isBlank(bufferValue(27, 11))) return stop("Validate37_6-M", bufferValue(27, 1));
            if (isBlank(bufferValue(27, 91))) return stop("Validate37_6-N", bufferValue(27, 1));
            for (auto [line, item] : {std::pair{8, 11}, {9, 13}, {11, 3}, {12, 5}, {23, 22}})
                setl(row, line, bufferValue(27, item));
            // Field 23 was just filled from the item, and this turns it into field 100, converted
            // when the header has a currency code.
            if (!Validate37_23(row)) return false;
            for (auto [line, item] : {std::pair{32, 15}, {36, 43}, {75, 91}, {90, 99}, {87, 98}})
                setl(row, line, bufferValue(27, item));
            if (notBlank(f(41))) {
                // Looks for a text of the item in the language of header field 41, with field 5400
                // blank. If there is none, fields 11 and 12 keep what the item gave them above.
                readInto(30, filters({{1, number}, {5400, "''"}, {2, lib().AsFilter(f(41))}}));
                if (!bufferEmpty(30)) {
                    setl(row, 11, bufferValue(30, 3));
                    setl(row, 12, bufferValue(30, 4));
                }
            }
            const Variant reserve = bufferValue(27, 100);
            setl(row, 96, same(reserve, 1) ? f(117) : reserve);
            setl(row, 5407, bufferValue(27, 5425));
            if (!Validate37_5407(row)) return false;
        } else if (same(type, 3)) {
            readInto(156, numberFilter);
            if (bufferEmpty(156)) return stop("Validate37_6-O", number);
            if (isTrue(bufferValue(156, 38))) return stop("Validate37_6-P", number);
            if (isBlank(bufferValue(156, 51))) return stop("Validate37_6-Q", number);
            setl(row, 11, bufferValue(156, 3));
            setl(row, 5407, bufferValue(156, 18));
            // Comes before the costs and prices are copied: for a line that is not an item it sets
            // the quantity per unit to 1 and leaves field 23 alone.
            if (!Validate37_5407(row)) return false;
            for (auto [line, resource] : {std::pair{23, 21}, {75, 51}, {90, 58}, {87, 57}})
                setl(row, line, bufferValue(156, resource));
            if (!FindResUnitCost(row)) return false;
        }

        // A text line ends here, since it has no VAT, price or quantity to work out.
        if (isZero(lf(row, 5))) return true;
        if (!Validate37_90(row)) return false;
        if (same(lf(row, 5), 2) || same(lf(row, 5), 3))
            if (!UpdateUnitPrice(row)) return false;
        // The quantity comes back from xLines, as the reset put zero in the line's own field.
        // Validate37_15 then derives the base quantity, outstanding quantities, discounts and
        // amounts from it, which is why the VAT setup and unit price have to be in place first.
        setl(row, 15, Field(xLines, 15, row));
        return Validate37_15(row);
    });
}

}  // namespace quellon::modules
