// The vendor of a purchase header: the buy-from vendor fills the header and
// chooses the pay-to vendor, whose data and terms follow; removing the
// buy-from vendor starts the header afresh.
#include "modules/validation/sales/header_side.h"
#include "modules/validation/sales/line_values.h"

namespace quellon::modules {

using namespace sales;

// Fills the header from the buy-from vendor, then sets field 4 and runs its rule for the pay-to
// vendor. Both rules refuse a header that has lines and load their vendor into the same buffer 23,
// so whatever is needed from the first vendor must be taken before the second rule starts.
// Clearing field 2 takes another path: the header is reset, given its defaults and handed back a
// few old values.
bool Validate::Validate38_2() {
    return rule("Validate38_2", [&] {
        if (hasLines()) {
            SetStopLabel("NoLines");
            return false;
        }
        // Only a vendor that was there and is now gone leads to the reset; a header that had none
        // falls through to GetVend.
        if (differs(f(2), xf(2)) && notBlank(xf(2)) && isBlank(f(2))) {
            if (!Init38()) return false;
            set(1, xf(1));
            set(3, xf(3));
            // InitRecord38 reads field 6 of this buffer for type 2, so it is filled first.
            readInto(312, Variant());
            if (bufferEmpty(312)) {
                SetStopLabel("Validate38_2-B");
                return false;
            }
            if (!InitRecord38()) return false;
            set(107, xf(107));
            // Field 109 goes back together with field 62, and field 108 with field 63 below. If
            // the old number was blank, the series chosen by InitRecord38 stays.
            if (notBlank(xf(62))) {
                set(109, xf(109));
                set(62, xf(62));
            }
            if (notBlank(xf(63))) {
                set(108, xf(108));
                set(63, xf(63));
            }
            return true;
        }
        if (!GetVend(textOf(f(2)))) return false;
        if (header::refused(*this, 23, isTrue(bufferValue(23, 39)), "Validate38_2-C")) return false;
        if (header::refused(*this, 23, isBlank(bufferValue(23, 88)), "Validate38_2-D")) return false;
        copyFrom(23, {{79, 2}, {80, 4}, {81, 5}, {82, 6}, {83, 7}, {88, 91}, {89, 92}, {90, 35}, {84, 8}, {74, 88},
                      {116, 110}, {114, 108}, {115, 109}, {78, 35}, {70, 86}});
        if (header::czech(lib())) copyFrom(23, {{11700, 11700}});
        set(72, "");
        if (!Validate38_72()) return false;
        // Read now because Validate38_4 loads the vendor of field 4 over buffer 23. A blank field
        // 45 makes the buy-from vendor the pay-to vendor as well.
        const Variant payTo = bufferValue(23, 45);
        set(4, notBlank(payTo) ? payTo : f(2));
        if (!Validate38_4()) return false;
        set(95, "");
        return true;
    });
}

bool Validate::Validate38_4() {
    return rule("Validate38_4", [&] {
        if (hasLines()) {
            SetStopLabel("NoLines");
            return false;
        }
        if (!GetVend(textOf(f(4)))) return false;
        if (header::refused(*this, 23, isTrue(bufferValue(23, 39)), "Validate38_4-A")) return false;
        if (header::refused(*this, 23, isBlank(bufferValue(23, 21)), "Validate38_4-B")) return false;
        copyFrom(23, {{5, 2}, {6, 4}, {7, 5}, {8, 6}, {9, 7}, {85, 91}, {86, 92}, {87, 35}, {10, 8}, {23, 27}});
        set(104, same(f(1), 3) ? Variant("") : bufferValue(23, 47));
        copyFrom(23, {{27, 30}, {29, 16}, {30, 17}, {31, 21}, {32, 22}, {37, 33}, {41, 24}, {43, 29}, {117, 115}});
        // These rules work on fields 23, 104 and 32 as just copied, and the first failure skips
        // the rest.
        if (!Validate38_23() || !Validate38_104() || !Validate38_32()) return false;
        // Replaces the values Validate38_2 took from the buy-from vendor with those of the pay-to
        // vendor.
        if (header::czech(lib())) copyFrom(23, {{70, 86}, {11700, 11700}});
        return true;
    });
}

}  // namespace quellon::modules
