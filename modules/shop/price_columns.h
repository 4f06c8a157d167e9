#pragma once
// The computed columns that the catalogue and the basket take from the price
// calculator after an item's calculation.
#include <optional>
#include <string_view>
#include <vector>

#include "modules/backoffice/frame/command_table.h"
#include "modules/support/price.h"

namespace quellon::modules::shop {

// The ten columns that the catalogue and the basket both take from the price
// calculator, by the name after "calc." (any case).
std::optional<Variant> priceColumn(const CMPrice& price, std::string_view name);
// The catalogue's: those ten and "CurrencyCode", the currency the prices are
// in, which no command tells otherwise.
std::optional<Variant> catalogueColumn(const CMPrice& price, std::string_view name);
// The catalogue's columns as its command information lists them: the ten in
// their order, then "CurrencyCode".
extern const std::vector<CalcColumn> CatalogueColumns;

}  // namespace quellon::modules::shop
