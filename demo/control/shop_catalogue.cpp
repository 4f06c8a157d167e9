#include "demo/control/shop_catalogue.h"

#include <algorithm>
#include <cmath>

#include "components/basic/comp_helpers.h"
#include "demo/control/session_objects.h"
#include "demo/control/typed_text.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/factory.h"

using quellon::SafeArray;
using quellon::Variant;

namespace {

// An item number as the ERP keeps it: up to 20 printable characters.
bool plausibleItem(const std::string& item) { return !item.empty() && item.size() <= 20 && !holdsControlCharacter(item); }

}  // namespace

void ShopCatalogue::init(std::string detail, std::vector<std::pair<std::string, std::string>> params) {
    detail_ = std::move(detail);
    params_ = std::move(params);
}

// Only an item of the catalogue goes anywhere: the catalogue's own key set decides.
std::optional<bool> ShopCatalogue::inCatalogue(const std::string& item) {
    if (!plausibleItem(item)) return false;
    try {
        Variant p = newTable();
        tableAdd(p, "ItemCode", item);
        tableAdd(p, "GetFavorites", false);
        Variant keys = page_.moduleHost().call("makeKeySet", {"CatalogKeySet", p});
        if (keys.isArray() && keys.array().dims() == 1)
            for (int32_t i = keys.array().lbound(1); i <= keys.array().ubound(1); ++i)
                if (keys.array().at(i).toText() == item) return true;
    } catch (const std::exception& e) {
        page_.log(3, "PageControl.catalogue", std::string("Error: ") + e.what());
        return std::nullopt;
    }
    return false;
}

bool ShopCatalogue::offers(const std::string& item) {
    const std::optional<bool> in = inCatalogue(item);
    if (!in) page_.say("login.unavailable");
    else if (!*in) page_.say("shop.noSuchItem");
    return in.value_or(false);
}

// The item page's data command answers for one item, with the shop's locations.
Variant ShopCatalogue::catalogueRow(const std::string& item, const Variant& columns, quellon::HRESULT* failure) {
    Variant detail = page_.component(detail_);
    if (item.empty() || !live(detail)) return Variant();
    try {
        Variant p = newTable();
        tableAdd(p, "keyset", item);
        for (const auto& [param, value] : params_) tableAdd(p, param, value);
        Variant rows = page_.moduleHost()
                           .call("makeCalcResultSet", {detail.object()->get("commandName"), p,
                                                       Variant(quellon::createObject("QApLib.FTable")), columns});
        if (rows.isArray() && rows.array().dims() == 2 && rows.array().ubound(1) >= rows.array().lbound(1) &&
            rows.array().ubound(2) > rows.array().lbound(2))
            return rows;
    } catch (const std::exception& e) {
        page_.log(3, "PageControl.catalogue", std::string("Error: ") + e.what());
        if (failure) *failure = quellon::failureCode(e);
    }
    return Variant();
}

// The stock is the catalogue's column of it, at the locations the catalogue shows.
std::optional<int32_t> ShopCatalogue::stockOf(const std::string& item) {
    const Variant row = catalogueRow(item, quellon::makeArray({Variant("norm.1"), Variant("norm.68")}));
    if (!row.isArray()) return std::nullopt;
    const SafeArray& a = row.array();
    const Variant stock = a.at(a.lbound(1), a.lbound(2) + 1);
    if (!stock.isNumeric()) return std::nullopt;
    return static_cast<int32_t>(std::clamp(std::floor(stock.toR8()), 0.0, double(MostPieces)));
}

// The price calculator prices in the currency of the customer's bill-to customer, which may not be the
// login's: an item of the catalogue, priced for the user, names it.
std::optional<std::string> ShopCatalogue::priceCurrency() {
    try {
        Variant p = newTable();
        tableAdd(p, "GetFavorites", false);
        Variant keys = page_.moduleHost().call("makeKeySet", {"CatalogKeySet", p});
        if (!keys.isArray() || keys.array().dims() != 1 || keys.array().ubound(1) < keys.array().lbound(1)) return std::string();
        quellon::HRESULT failure = 0;
        const Variant row = catalogueRow(variantToText(keys.array().at(keys.array().lbound(1))),
                                         quellon::makeArray({Variant("norm.1"), Variant("calc.CurrencyCode")}), &failure);
        if (failure != 0) return std::nullopt;
        if (row.isArray()) return TrimSpaces(variantToText(row.array().at(row.array().lbound(1), row.array().lbound(2) + 1)));
    } catch (const std::exception& e) {
        page_.log(3, "PageControl.currency", std::string("Error: ") + e.what());
        return std::nullopt;
    }
    return std::string();
}
