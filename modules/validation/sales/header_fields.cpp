// The remaining header fields: those every line takes over, the post codes
// that fill a city, and the kind of trade transaction; shared with the
// purchase header by its side.
#include "modules/validation/sales/header_side.h"
#include "modules/validation/sales/line_values.h"

namespace quellon::modules {

using namespace sales;

// An unknown post code is accepted and leaves the target field untouched, so a city typed by hand
// survives.
bool Validate::postCode(const HeaderSide& s, int32_t codeField, int32_t target) {
    return rule(s.name(codeField).c_str(), [&] {
        const Variant found = readOwn(225, filters({{1, lib().AsFilter(f(codeField))}}), fieldList({2}));
        if (!found.isEmpty()) set(target, found.array().at(found.array().lbound(1)));
        return true;
    });
}

bool Validate::shippingAgent(const HeaderSide& s) {
    // The name is kept in a variable because it serves twice, as the rule's name and as the start
    // of the stop label, such as Validate36_104-A.
    const std::string name = s.name(104);
    return rule(name.c_str(), [&] {
        // A blank code is a valid choice that clears both dependent fields. It has to return
        // before the lookup, where finding nothing means a stop.
        if (isBlank(f(104))) {
            set(94, zero());
            set(55, "");
            return true;
        }
        readInto(289, filters({{1, lib().AsFilter(f(104))}}));
        if (bufferEmpty(289)) {
            SetStopLabel(name + "-A");
            values[1] = lib().AsFilter(f(104));
            return false;
        }
        set(94, bufferValue(289, 3));
        set(55, bufferValue(289, 4));
        return true;
    });
}

// These five end in updateLines, whose table gives the line field that receives the value: 76 goes
// to 78, 77 to 79, 97 to 81, 101 to 82 and 102 to 83.
bool Validate::Validate36_76() { return passToLines(salesSide(), 76); }
bool Validate::Validate36_77() { return passToLines(salesSide(), 77); }
bool Validate::Validate36_97() { return passToLines(salesSide(), 97); }
bool Validate::Validate36_101() { return passToLines(salesSide(), 101); }
bool Validate::Validate36_102() { return passToLines(salesSide(), 102); }
// The last argument is the header field that receives the city, one for each of the three
// addresses.
bool Validate::Validate36_85() { return postCode(salesSide(), 85, 9); }
bool Validate::Validate36_88() { return postCode(salesSide(), 88, 83); }
bool Validate::Validate36_91() { return postCode(salesSide(), 91, 17); }
bool Validate::Validate36_104() { return shippingAgent(salesSide()); }

}  // namespace quellon::modules
