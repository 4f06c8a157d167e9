// The customer of a sales header: the sell-to customer fills the header and
// chooses the bill-to customer, whose data and terms follow; both reads go
// through GetCust, which the vendor read of the purchase header shares.
#include "modules/validation/sales/header_side.h"
#include "modules/validation/sales/line_values.h"

namespace quellon::modules {

using namespace sales;

// The buffer is reused only when it still holds the record this routine read
// over the current column list: the insert commands read customers into the
// same buffer over a shorter list of their own.
bool Validate::readPartner(const HeaderSide& s, const std::string& number) {
    return rule(s.partnerName, [&] {
        Buffer& b = buffer(s.partnerTable);
        Variant& mine = partnerRead_[s.partnerTable == 18 ? 0 : 1];
        if (!bufferEmpty(s.partnerTable) && b.rec == mine && same(bufferValue(s.partnerTable, 1), number))
            return true;
        mine = Variant();
        readInto(s.partnerTable, filters({{1, lib().AsFilter(number)}}), lib().GetKey(s.partnerKey));
        if (bufferEmpty(s.partnerTable)) {
            SetStopLabel(std::string(s.partnerName) + "-A");
            values[1] = lib().AsFilter(number);
            return false;
        }
        mine = b.rec;
        return true;
    });
}

bool Validate::GetCust(const std::string& customerNo) { return readPartner(salesSide(), customerNo); }

void Validate::copyFrom(int32_t table, std::initializer_list<std::pair<int16_t, int16_t>> fields) {
    for (const auto& [header, source] : fields) set(header, bufferValue(table, source));
}

bool Validate::Validate36_2() {
    return rule("Validate36_2", [&] {
        if (hasLines()) {
            SetStopLabel("NoLines");
            return false;
        }
        if (differs(f(2), xf(2)) && notBlank(xf(2)) && isBlank(f(2))) {
            SetStopLabel("Validate36_2-A");
            return false;
        }
        if (!GetCust(textOf(f(2)))) return false;
        if (header::refused(*this, 18, isTrue(bufferValue(18, 39)), "Validate36_2-E")) return false;
        if (header::refused(*this, 18, isBlank(bufferValue(18, 88)), "Validate36_2-F")) return false;
        copyFrom(18, {{79, 2}, {80, 4}, {81, 5}, {82, 6}, {83, 7}, {88, 91}, {89, 92}, {90, 35}, {84, 8}, {74, 88},
                      {116, 110}, {114, 108}, {115, 109}, {70, 86}});
        if (header::czech(lib())) copyFrom(18, {{11700, 11700}});
        const Variant billTo = bufferValue(18, 45);
        set(4, notBlank(billTo) ? billTo : f(2));
        if (!Validate36_4()) return false;
        set(12, "");
        if (!Validate36_12()) return false;
        if (differs(f(2), xf(2)) || differs(f(32), xf(32)))
            if (!RecreateSalesLines()) return false;
        return true;
    });
}

bool Validate::Validate36_4() {
    return rule("Validate36_4", [&] {
        if (differs(f(4), xf(4)) && notBlank(xf(4)) && hasLines()) {
            const bool order = same(f(1), 1);
            if (order ? header::anyLineWith(*this, 60) : header::anyLineWith(*this, 63, true)) {
                SetStopLabel(order ? "Validate36_4-A" : "Validate36_4-B");
                return false;
            }
        }
        if (!GetCust(textOf(f(4)))) return false;
        if (header::refused(*this, 18, isTrue(bufferValue(18, 39)), "Validate36_4-C")) return false;
        if (header::refused(*this, 18, isBlank(bufferValue(18, 21)), "Validate36_4-D")) return false;
        copyFrom(18, {{4, 1}, {5, 2}, {6, 4}, {7, 5}, {8, 6}, {9, 7}, {85, 91}, {86, 92}, {87, 35}, {10, 8}, {23, 27}});
        set(104, same(f(1), 3) ? Variant("") : bufferValue(18, 47));
        copyFrom(18, {{29, 16}, {30, 17}, {31, 21}, {32, 22}, {34, 23}, {35, 82}, {36, 81}, {37, 33}, {40, 34},
                      {41, 24}, {43, 29}, {71, 87}, {117, 115}});
        if (!Validate36_23() || !Validate36_104() || !Validate36_32()) return false;
        if (header::czech(lib())) copyFrom(18, {{70, 86}, {11700, 11700}});
        if (same(f(2), xf(2)) && differs(f(4), xf(4)))
            if (!RecreateSalesLines()) return false;
        return true;
    });
}

}  // namespace quellon::modules
