// The purchase header's side of the header routines it shares with the sales
// header, and the rules that only pass their field on.
#include "modules/validation/sales/header_side.h"
#include "modules/validation/sales/line_values.h"

namespace quellon::modules {

using namespace sales;

// Describes the purchase header to the routines it shares with the sales header: table numbers,
// rule names for messages and pointers to the member functions to call back. Most rules here just
// hand this one static object to a shared routine, with a field number where one is needed.
// Control can come back through the pointers, so the header and line rules listed here are also
// entry points for the shared code. A few rules only chain to others: field 20 sets field 99,
// whose rule goes on to that of field 23.
const HeaderSide& purchaseSide() {
    // The entries are matched to the members of HeaderSide by position alone. The line rules from
    // Modify39 to UpdateAmounts39 have the same signature, so two of them swapped would still
    // compile and the wrong rule would run.
    static const HeaderSide side = {38,
                                    23,
                                    39,
                                    "GetVend",
                                    "Key23:1",
                                    "UpdatePurchLines",
                                    "RecreatePurchLines",
                                    &Validate::Validate38_23,
                                    &Validate::Validate38_25,
                                    &Validate::Validate38_119,
                                    &Validate::ConfirmUpdateCurrencyFactor38,
                                    &Validate::Validate38_33,
                                    &Validate::Modify39,
                                    &Validate::Validate39_5,
                                    &Validate::Validate39_6,
                                    &Validate::Validate39_15,
                                    &Validate::Validate39_11,
                                    &Validate::Validate39_12,
                                    &Validate::Validate39_22,
                                    &Validate::Validate39_10,
                                    &Validate::Validate39_40,
                                    &Validate::Validate39_41,
                                    &Validate::Validate39_78,
                                    &Validate::Validate39_79,
                                    &Validate::Validate39_81,
                                    &Validate::Validate39_82,
                                    &Validate::Validate39_83,
                                    &Validate::UpdateAmounts39};
    return side;
}

// Callers read buffer 23 straight after this returns true, so it has to come before their copies
// from the vendor.
bool Validate::GetVend(const std::string& vendorNo) { return readPartner(purchaseSide(), vendorNo); }
bool Validate::UpdatePurchLines(int32_t fieldNo) { return updateLines(purchaseSide(), fieldNo); }
bool Validate::RecreatePurchLines() { return recreateLines(purchaseSide()); }
bool Validate::Validate38_119() {
    return rule("Validate38_119", [&] { return linesToDiscountCap(purchaseSide()); });
}

bool Validate::Validate38_20() {
    return rule("Validate38_20", [&] {
        set(99, f(20));
        // The posting date step runs only if the chain from field 99 to field 23 has succeeded
        // with the new date.
        return Validate38_99() && postingDate(purchaseSide());
    });
}
bool Validate::Validate38_21() { return passToLines(purchaseSide(), 21); }
bool Validate::Validate38_29() { return passToLines(purchaseSide(), 29); }
bool Validate::Validate38_30() { return passToLines(purchaseSide(), 30); }
bool Validate::Validate38_76() { return passToLines(purchaseSide(), 76); }
bool Validate::Validate38_77() { return passToLines(purchaseSide(), 77); }
bool Validate::Validate38_97() { return passToLines(purchaseSide(), 97); }
bool Validate::Validate38_101() { return passToLines(purchaseSide(), 101); }
bool Validate::Validate38_102() { return passToLines(purchaseSide(), 102); }
// Each post code rule names the two fields of one address: 85 with 9, 88 with 83 and 91 with 17.
// Elsewhere these pairs are filled from fields 91 and 7 of the source record.
bool Validate::Validate38_85() { return postCode(purchaseSide(), 85, 9); }
bool Validate::Validate38_88() { return postCode(purchaseSide(), 88, 83); }
bool Validate::Validate38_91() { return postCode(purchaseSide(), 91, 17); }
bool Validate::Validate38_104() { return shippingAgent(purchaseSide()); }
bool Validate::Validate38_23() { return paymentTerms(purchaseSide()); }
bool Validate::Validate38_25() { return paymentDiscount(purchaseSide()); }
// Accepts any value; the address rules still call it after writing field 28, so a check added here
// would take effect there too.
bool Validate::Validate38_28() {
    return rule("Validate38_28", [] { return true; });
}
bool Validate::Validate38_99() {
    return rule("Validate38_99", [&] { return Validate38_23(); });
}
bool Validate::Validate38_32() { return currencyCode(purchaseSide()); }
bool Validate::Validate38_33() { return currencyFactor(purchaseSide()); }
// Asks nothing itself: it goes directly to the rule of field 33.
bool Validate::ConfirmUpdateCurrencyFactor38() {
    return rule("ConfirmUpdateCurrencyFactor38", [&] { return Validate38_33(); });
}

}  // namespace quellon::modules
