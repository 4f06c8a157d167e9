#pragma once
#include <string>
#include <vector>

// The body with the tokens and the language of the page it is posted from, as a browser
// sends their hidden fields, but those the body names itself; language false: the tokens only.
std::string withFormTokens(const std::string& page, const std::string& body, bool language = true);

// The first cells of a page's data rows, grid by grid in page order: the record
// numbers shown, as text or as the row's link to its record.
std::vector<std::string> rowsOf(const std::string& page);
