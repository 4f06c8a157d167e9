// The purchase header's own rules: the ship-to code keyed by the customer of
// field 72, the ship-to customer or the company's own address, the VAT
// business posting group, the order address, the VAT group of the lines.
#include "modules/validation/sales/header_side.h"
#include "modules/validation/sales/line_values.h"

namespace quellon::modules {

using namespace sales;

// Refills the fields that hang on one header field when it changes, by reading the related record
// into a numbered buffer and copying from it. Field 72 hands over to the rule of field 12 when it
// is filled and otherwise takes the address from table 79. Field 95 copies from table 224 or, when
// blank, from the vendor; that second path runs on through fields 74 and 116, which can end in
// RecreatePurchLines. A step that returns false ends the chain at once.
bool Validate::Validate38_12() {
    return rule("Validate38_12", [&] {
        if (same(f(1), 1) && differs(f(12), xf(12)) && hasLines() && header::anyLineWith(*this, 72)) {
            SetStopLabel("Validate38_12-A");
            return false;
        }
        static const std::pair<int16_t, int16_t> address[] = {{13, 3},  {14, 4},  {15, 5}, {16, 6}, {17, 7},
                                                              {91, 91}, {92, 92}, {93, 35}, {18, 8}, {27, 30}};
        // Remembers which table supplied the address, so that field 83 is read below from the same
        // record: 222 for a ship-to address, 18 for the customer itself.
        int32_t source = 222;
        if (notBlank(f(12))) {
            readInto(222, filters({{1, lib().AsFilter(f(72))}, {2, lib().AsFilter(f(12))}}));
            if (bufferEmpty(222)) {
                SetStopLabel("Validate38_12-B");
                values[1] = lib().AsFilter(f(12));
                return false;
            }
            for (const auto& [header, field] : address) set(header, bufferValue(222, field));
        } else {
            if (isBlank(f(72))) {
                SetStopLabel("Validate38_12-C");
                return false;
            }
            if (!GetCust(textOf(f(72)))) return false;
            source = 18;
            // The pairs are written for table 222. The counterpart of its field 3 in table 18 is
            // field 2, so header field 13 takes field 2 here while the other numbers stay as they
            // are.
            for (const auto& [header, field] : address) set(header, bufferValue(18, field == 3 ? 2 : field));
        }
        const Variant shipmentMethod = bufferValue(source, 83);
        if (differs(f(28), shipmentMethod)) {
            set(28, shipmentMethod);
            if (!Validate38_28()) return false;
        }
        return true;
    });
}

bool Validate::Validate38_72() {
    return rule("Validate38_72", [&] {
        if (same(f(1), 1) && differs(f(72), xf(72)) && hasLines() && header::anyLineWith(*this, 72)) {
            SetStopLabel("Validate38_72-A");
            return false;
        }
        // Field 12 has to be written before Validate38_12 runs, because that rule picks its
        // address source by it.
        if (notBlank(f(72))) {
            set(12, "");
            return Validate38_12();
        }
        readInto(79, Variant());
        if (bufferEmpty(79)) {
            SetStopLabel("Validate38_72-B");
            return false;
        }
        set(12, "");
        copyFrom(79, {{13, 22}, {14, 23}, {15, 24}, {16, 25}, {17, 26}, {91, 32}, {92, 33}});
        set(93, "");
        copyFrom(79, {{18, 27}});
        if (differs(bufferValue(79, 28), f(28))) {
            set(28, bufferValue(79, 28));
            return Validate38_28();
        }
        return true;
    });
}

bool Validate::Validate38_74() {
    return rule("Validate38_74", [&] {
        // Acts only on a new field 74 under an unchanged vendor; otherwise field 116 and the lines
        // are left alone.
        if (!(same(f(2), xf(2)) && differs(f(74), xf(74)))) return true;
        // Used as it is when field 74 is blank: its second element is true, so a cleared field
        // still passes the test below and reaches RecreatePurchLines.
        Variant group = makeArray({"", true});
        if (notBlank(f(74))) {
            group = readOwn(250, filters({{1, lib().AsFilter(f(74))}}), fieldList({3, 4}));
            if (group.isEmpty()) {
                SetStopLabel("Validate38_74-A");
                values[1] = lib().AsFilter(f(74));
                return false;
            }
        }
        const SafeArray& g = group.array();
        // The elements follow the field list {3, 4}: field 4 decides whether field 3 becomes
        // header field 116.
        if (!isTrue(g.at(g.lbound(1) + 1))) return true;
        set(116, g.at(g.lbound(1)));
        return RecreatePurchLines();
    });
}

bool Validate::Validate38_95() {
    return rule("Validate38_95", [&] {
        if (notBlank(f(95))) {
            readInto(224, filters({{1, lib().AsFilter(f(2))}, {2, lib().AsFilter(f(95))}}));
            if (bufferEmpty(224)) {
                SetStopLabel("Validate38_95-A");
                values[1] = lib().AsFilter(f(95));
                return false;
            }
            copyFrom(224, {{79, 3}, {80, 4}, {81, 5}, {82, 6}, {83, 7}, {84, 8}, {88, 91}, {89, 92}, {90, 35}, {78, 35}});
            return true;
        }
        if (!GetVend(textOf(f(2)))) return false;
        copyFrom(23, {{79, 2}, {80, 4}, {81, 5}, {82, 6}, {83, 7}, {84, 8}, {88, 91}, {89, 92}, {90, 35}, {78, 35},
                      {70, 86}, {74, 88}});
        // Works on field 74 as just copied. The vendor's field 110 is written to field 116
        // afterwards and so wins over whatever this rule put there.
        if (!Validate38_74()) return false;
        set(116, bufferValue(23, 110));
        if (!Validate38_116()) return false;
        copyFrom(23, {{114, 108}, {115, 109}});
        return true;
    });
}

bool Validate::Validate38_116() {
    return rule("Validate38_116", [&] {
        // A changed vendor needs no rebuild here, since Validate38_2 refuses a header that has
        // lines.
        if (same(f(2), xf(2)) && differs(f(116), xf(116))) return RecreatePurchLines();
        return true;
    });
}

}  // namespace quellon::modules
