#pragma once
// The computed columns that the catalogue and the basket take from the price
// calculator after an item's calculation.
#include <optional>
#include <string_view>
#include <vector>

#include "modules/backoffice/frame/command_table.h"
#include "modules/support/price.h"

namespace quellon::modules::shop {

// The columns the price calculator gives, by the name after "calc." (any case).
std::optional<Variant> catalogueColumn(const CMPrice& price, std::string_view name);
// The catalogue's twelve columns: those and "Favorite", whether the item is among the user's favourites.
extern const std::vector<CalcColumn> CatalogueColumns;

}  // namespace quellon::modules::shop
