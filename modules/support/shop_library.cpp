/*
 * Adapts the module support library to the shop by overriding a few of its steps and leaving the
 * rest to the base class. Init reads the global objects before it makes the price calculator, and
 * Quit lets the two go in the opposite order. Filter descriptions are parsed into rows of field
 * number and filter text, while blank descriptions and blank key sets are answered before any
 * parsing. KeySetFilter feeds the shop's own DecodeKeySet result into the inherited CreateFilter.
 */
#include "modules/support/shop_library.h"

#include <vector>

#include "modules/support/calendar.h"
#include "modules/support/price.h"
#include "modules/support/value_text.h"
#include "platform/text/casefold.h"

namespace quellon::modules::shop {

namespace {

const char* titleOf(Deliverable d) { return d == Deliverable::ISCNav20a ? "ISCNav20a" : "ISCNav20"; }

}  // namespace

CMLibrary::CMLibrary(Deliverable deliverable) : modules::CMLibrary(titleOf(deliverable)) {}

CMLibrary::~CMLibrary() = default;

bool CMLibrary::Init() {
    if (!readGlobals()) return false;
    try {
        auto price = std::make_unique<CMPrice>();
        // The calculator stays in the local pointer until its parent is set, so a failed binding
        // leaves price_ as it was.
        if (!price->SetParent(*this)) fail("Price - parent cannot be set");
        price_ = std::move(price);
        setInitialized();
        return true;
    } catch (...) {
        WriteLog("CMLibrary", "Init", 3, currentErrorText());
    }
    return false;
}

void CMLibrary::Quit() {
    price_.reset();
    releaseGlobals();
}

Variant CMLibrary::UserInfo(std::string_view key) {
    try {
        Ref<Object> info(&objectOf(globalObject("UserInfo")));
        // A blank customer number is only logged; the lookup of the requested key goes on.
        if (isBlankValue(info->call("getValueByKey", {"webusers.3"})))
            WriteLog("CMLibrary", "UserInfo", 3, "Customer number is empty");
        return info->call("getValueByKey", {Variant(key)});
    } catch (...) {
        WriteLog("CMLibrary", "UserInfo", 3, "User information not found");
        return {};
    }
}

Variant CMLibrary::CreateFilterFromString(std::string_view description) {
    std::string_view d = text::trimSpaces(description);
    if (d.empty()) return {};
    return guarded("CreateFilterFromString", 2, Variant(), [&] {
        std::vector<Variant> rows;
        for (size_t pos = 0;;) {
            size_t semi = d.find(';', pos);
            // The last part has no semicolon, so npos is passed as the length and takes the rest
            // of the text.
            std::string_view part = d.substr(pos, semi == std::string_view::npos ? semi : semi - pos);
            size_t colon = part.find(':');
            // A part without a colon is skipped. "3:A,B;x;5:" gives the rows (3, "A|B") and (5,
            // "''").
            if (colon != std::string_view::npos) {
                std::string number;
                for (char c : part.substr(0, colon))
                    if (c != ' ') number.push_back(c);
                int32_t field = Variant(numericValue(number)).toI4();
                std::string filter(part.substr(colon + 1));
                for (char& c : filter)
                    if (c == ',') c = '|';
                rows.push_back(makeArray({field, filter.empty() ? std::string("''") : filter}));
            }
            if (semi == std::string_view::npos) break;
            pos = semi + 1;
        }
        // When no part held a colon the answer is an empty value, not an array without rows.
        return rows.empty() ? Variant() : makeArray(std::move(rows));
    });
}

Variant CMLibrary::DecodeKeySet(std::string_view keySet) {
    if (text::trimSpaces(keySet).empty()) return Variant(SafeArray::vector(0, -1));
    return modules::CMLibrary::DecodeKeySet(keySet);
}

// The shop's own key-set splitting is what its filters select.
std::string CMLibrary::KeySetFilter(std::string_view keySet) { return CreateFilter(DecodeKeySet(keySet)); }

Date CMLibrary::CalcDate(std::string_view formula) { return modules::CMLibrary::CalcDate(formula, today()); }

}  // namespace quellon::modules::shop
