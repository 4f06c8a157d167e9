#pragma once
#include <string>
#include <vector>

// The body with the tokens of the page it is posted from, as a browser sends their hidden
// fields, but those the body names itself.
std::string withFormTokens(const std::string& page, const std::string& body);

// The first cells of a page's data rows, grid by grid in page order: the record
// numbers shown, as text or as the row's link to its record.
std::vector<std::string> rowsOf(const std::string& page);

// The value a text box of the page holds; "<none>" when the page has no box of that name.
std::string boxValue(const std::string& page, const std::string& name);
