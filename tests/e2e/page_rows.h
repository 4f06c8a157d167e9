#pragma once
#include <string>
#include <vector>

// The first cells of a page's data rows, grid by grid in page order: the record
// numbers shown, as text or as the row's link to its record.
std::vector<std::string> rowsOf(const std::string& page);
