// A purchase header started afresh: every field blank by its type, then the
// defaults of a new document from the web setup, the purchases setup and the
// general ledger setup.
#include <algorithm>

#include "modules/support/calendar.h"
#include "modules/validation/sales/header_side.h"
#include "modules/validation/sales/line_values.h"

namespace quellon::modules {

using namespace sales;

namespace {

// Resets a header in two stages that the caller runs in order. Init38 overwrites every value in
// the record, choosing the blank by looking the field number up in three lists; InitRecord38 then
// adds the defaults that depend on the document type. Because the first stage also wipes fields 1
// and 3, which the second one reads, the caller has to put them back in between, and it must have
// filled buffer 312 as well.
constexpr int32_t TextFields[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,  15,  16,  17,  18,  22,  23,
                                  27, 28, 29, 30, 31, 32, 37, 41, 43, 45, 51, 53, 55,  56,  62,  63,  64,  65,  66,
                                  67, 68, 69, 70, 72, 73, 74, 76, 77, 78, 79, 80, 81,  82,  83,  84,  85,  86,  87,
                                  88, 89, 90, 91, 92, 93, 95, 97, 101, 102, 104, 107, 108, 109, 114, 116, 118};
constexpr int32_t NumberFields[] = {1, 25, 33, 47, 52, 60, 61, 94, 117, 119};
constexpr int32_t BooleanFields[] = {46, 57, 58, 98, 115};

template <size_t N>
bool listed(const int32_t (&list)[N], int32_t field) {
    return std::find(std::begin(list), std::end(list), field) != std::end(list);
}

// A field in none of the lists gets an empty Variant. Field 20 is such a field, and InitRecord38
// relies on that when it tests it with isEmpty.
Variant blankOf(const Variant& id) {
    if (!id.isNumeric()) return {};
    const int32_t field = id.toI4();
    if (listed(TextFields, field)) return "";
    if (listed(NumberFields, field)) return zero();
    if (listed(BooleanFields, field)) return false;
    return {};
}

}  // namespace

bool Validate::Init38() {
    return rule("Init38", [&] {
        // The record is a matrix with the field numbers in its first row and the values in the row
        // after it.
        SafeArray& r = rec.deref().mutableArray();
        const int32_t ids = r.lbound(1);
        for (int32_t c = r.lbound(2); c <= r.ubound(2); ++c) r.at(ids + 1, c) = blankOf(r.at(ids, c));
        return true;
    });
}

bool Validate::InitRecord38() {
    return rule("InitRecord38", [&] {
        const std::string tableText = lib().GetVal("Websetup");
        size_t used = 0;
        int32_t webTable = 0;
        try {
            webTable = std::stoi(tableText, &used);
        } catch (...) {
            used = 0;
        }
        // The whole text must be consumed: "12x" parses as 12 but uses two of three characters and
        // fails, and text that throws leaves used at 0.
        if (used == 0 || used != tableText.size()) fail("Init value 'Websetup' must be a number");
        const Variant setup = readOwn(webTable, Variant(), fieldList({33, 34, 35, 36, 37}));
        if (setup.isEmpty()) fail("Quellon Setup Primary Key '' does not exist");
        // Turns a field number into a position in the list read above, so field 36 is the fourth
        // element. The list must stay contiguous from 33.
        auto series = [&](int32_t field) {
            const SafeArray& a = setup.array();
            return a.at(a.lbound(1) + (field - 33));
        };
        const Variant type = f(1);
        // Types 2 and 3 take field 107 as field 108 only if it is filled and two setup series
        // agree: 33 with 34, or 35 with 36.
        if (same(type, 0) || same(type, 1)) {
            set(108, series(34));
            set(109, series(37));
        } else if (same(type, 2)) {
            set(108, notBlank(f(107)) && same(series(33), series(34)) ? f(107) : series(34));
            if (isTrue(bufferValue(312, 6))) set(109, series(37));
        } else if (same(type, 3)) {
            set(108, notBlank(f(107)) && same(series(35), series(36)) ? f(107) : series(36));
        }
        const Date now = today();
        if (same(type, 1) || same(type, 2)) {
            set(21, now);
            set(19, now);
        }
        if (!same(type, 0) && f(20).isEmpty()) set(20, now);
        set(99, now);
        set(72, "");
        if (!Validate38_72()) return false;
        if (same(type, 3)) {
            readInto(98, Variant());
            if (bufferEmpty(98)) {
                SetStopLabel("InitRecord38-A");
                return false;
            }
            set(98, bufferValue(98, 56));
        }
        // Indexed by document type, 0 to 3. Field 22 joins the text to field 3, which must
        // therefore be set already.
        static const char* const descriptions[] = {"PurchaseQuote", "PurchaseOrder", "PurchaseInvoice",
                                                   "PurchaseCreditMemo"};
        for (int32_t t = 0; t < 4; ++t)
            if (same(type, t)) set(22, lib().GetVal(descriptions[t]) + " " + textOf(f(3)));
        return true;
    });
}

}  // namespace quellon::modules
