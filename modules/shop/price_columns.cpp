/*
 * Answers a computed column by name from a price calculator that has already worked out an item.
 * catalogueColumn handles the currency itself and passes other names to priceColumn, which
 * compares them in any case. An unknown name gives nullopt, so the caller can try its own columns
 * or report an error.
 */
#include "modules/shop/price_columns.h"

#include "platform/text/casefold.h"

namespace quellon::modules::shop {

// These names must match the ones compared below. A column listed here without a branch there
// would be announced but never answered.
const std::vector<CalcColumn> CatalogueColumns = {
    {"Description", "Description (calculated)"},
    {"Description2", "Description 2 (calculated)"},
    {"ExtendedText", "Extended Text (calculated)"},
    {"QtyDisc", "Quantity Discount (calculated)"},
    {"QtyDiscAllowed", "Quantity Discount Allowed (calculated)"},
    {"Unit", "Unit (calculated)"},
    {"UnitPrice", "Unit Price (calculated)"},
    {"UnitPriceIncVAT", "Unit Price Including VAT (calculated)"},
    {"UnitVAT", "Unit VAT (calculated)"},
    {"VATGroup", "VAT Group (calculated)"},
    {"CurrencyCode", "Currency Code (calculated)"},
};

std::optional<Variant> priceColumn(const CMPrice& p, std::string_view name) {
    using text::iequals;
    if (iequals(name, "Description")) return p.ItemDescription();
    if (iequals(name, "Description2")) return p.ItemDescription2();
    if (iequals(name, "ExtendedText")) return p.ExtendedText();
    if (iequals(name, "QtyDisc")) return p.QtyDisc();
    if (iequals(name, "QtyDiscAllowed")) return Variant(p.QtyDiscAllowed());
    if (iequals(name, "Unit")) return p.UnitOfMeasure();
    if (iequals(name, "UnitPrice")) return Variant(p.UnitPrice());
    if (iequals(name, "UnitPriceIncVAT")) return Variant(p.UnitPriceIncVAT());
    if (iequals(name, "UnitVAT")) return Variant(p.UnitVAT());
    if (iequals(name, "VATGroup")) return p.VATPct();
    // No value at all differs from an empty Variant, which would be a known column with nothing in
    // it.
    return std::nullopt;
}

std::optional<Variant> catalogueColumn(const CMPrice& p, std::string_view name) {
    if (text::iequals(name, "CurrencyCode")) return Variant(p.PriceCurrency());
    return priceColumn(p, name);
}

}  // namespace quellon::modules::shop
