/*
 * Looks up named settings in a list of name=value texts and splits a text into lines; number()
 * parses what value() finds, so both share its first-match rule.
 */
#include "services/mail/init_values.h"

#include <charconv>

#include "platform/text/casefold.h"

namespace quellon::mail {

std::string InitValueList::value(std::string_view name) const {
    for (const auto& line : lines) {
        size_t eq = line.find('=');
        // Only the first "=" separates, so "a=b=c" gives "b=c" for "a"; entries without one are
        // skipped.
        if (eq != std::string::npos && text::iequals(std::string_view(line).substr(0, eq), name))
            return line.substr(eq + 1);
    }
    return std::string();
}

std::optional<long long> InitValueList::number(std::string_view name) const {
    std::string v = value(name);
    std::string_view s = text::trimSpaces(v);
    // from_chars accepts no leading plus, so it is dropped here.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // Parsing must reach the end of the text, so "12x" gives nullopt, as does a number too large
    // for long long.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

std::vector<std::string> textLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

}  // namespace quellon::mail
