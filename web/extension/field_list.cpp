#include "web/extension/field_list.h"

#include "platform/text/casefold.h"

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return (static_cast<unsigned char>(c) - 48) & 0xFF;  // what a non-digit counts as
}
}  // namespace

std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i + 3 <= text.size()) {
        char c = text[i];
        if (c == '%' && text[i + 1] == '%') {
            out.push_back('%');
            i += 2;
        } else if (c == '%') {
            out.push_back(static_cast<char>(((hexValue(text[i + 1]) << 4) + hexValue(text[i + 2])) & 0xFF));
            i += 3;
        } else {
            out.push_back(c == '+' ? ' ' : c);
            ++i;
        }
    }
    for (; i < text.size(); ++i) out.push_back(text[i] == '+' ? ' ' : text[i]);
    return out;
}

void ReadFieldList(std::string_view text, char separator, char skip, bool decode, StringMap& map) {
    map.clear();
    size_t pos = 0;
    const size_t n = text.size();
    while (pos < n) {
        while (pos < n && (text[pos] == skip || text[pos] == '\r' || text[pos] == '\n')) ++pos;
        if (pos >= n) break;
        size_t start = pos;
        std::string_view item;
        if (text[pos] == '"') {
            // A quote at the item's start is removed with its closing quote,
            // and the item ends there.
            size_t close = text.find('"', pos + 1);
            if (close == std::string_view::npos) close = n;
            item = text.substr(pos + 1, close - pos - 1);
            pos = close < n ? close + 1 : n;
        } else {
            bool quoted = false;
            while (pos < n) {
                char c = text[pos];
                if (c == '"') quoted = !quoted;
                else if (!quoted && (c == separator || c == '\r' || c == '\n')) break;
                ++pos;
            }
            item = text.substr(start, pos - start);
        }
        if (pos < n && text[pos] == separator) ++pos;
        if (item.empty()) continue;
        size_t eq = item.find('=');
        std::string_view name = item.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
        if (decode) map.insert_or_assign(UrlDecode(name), UrlDecode(value));
        else map.insert_or_assign(std::string(name), std::string(value));
    }
}

std::string FindRequestValue(std::string_view name, const StringMap& query, const StringMap& cookies) {
    for (const auto& [k, v] : query)
        if (quellon::text::iequals(k, name)) return v;
    auto it = cookies.find(std::string(name));
    return it == cookies.end() ? std::string() : it->second;
}
