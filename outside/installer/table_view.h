#pragma once
// Queries on the package's tables, the one form custom actions use:
//   SELECT col, … FROM table [ORDER BY col, …]
// with names optionally in backquotes. Rows come in the order asked for
// (numbers as numbers), else in the package's order.
#include <memory>
#include <string_view>

#include "outside/installer/package.h"
#include "platform/installer/session.h"

namespace quellon::installer_host {

// A view, or nothing with 1615 (a query that is not that form, or names an
// unknown table or column) in `error`.
std::unique_ptr<installer::View> openTableView(const Package& package, std::string_view query, uint32_t& error);

}  // namespace quellon::installer_host
