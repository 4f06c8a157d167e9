#pragma once
// Escaping for text that reaches an HTML page from outside (posted fields,
// ERP data, error texts): &, <, >, " and ' become character references, so a
// value shows as it was typed and never turns into markup.
#include <string>
#include <string_view>

namespace quellon::text {

std::string escapeHtml(std::string_view s);
// Whether escapeHtml would change the text: a caller that owns a text without
// any of the five bytes keeps it as it is instead of a copy.
bool needsHtmlEscape(std::string_view s);
void appendEscapedHtml(std::string& out, std::string_view s);

}  // namespace quellon::text
