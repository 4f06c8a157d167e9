/*
 * Parses "name=value" texts into a map and reads them back as text or number. One element that is
 * not text makes from reject the whole array.
 */
#include "erp/connector/init_values.h"

#include <cctype>

#include "platform/text/casefold.h"

namespace quellon::cfgate {

std::optional<InitValues> InitValues::from(const Variant& in) {
    const Variant& v = in.deref();
    if (!v.isArray() || v.array().dims() != 1) return std::nullopt;
    InitValues out;
    for (const Variant& element : v.array().elements()) {
        const Variant& e = element.deref();
        if (!e.isText()) return std::nullopt;
        const std::string& line = e.text();
        size_t eq = line.find('=');
        std::string name = text::foldCase(line.substr(0, eq));
        // Only the first "=" splits, so "a=b=c" stores "b=c" under "a". A text without "=" is
        // stored with an empty value, and a repeated name keeps its last value.
        out.values_[name] = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    }
    return out;
}

const std::string& InitValues::operator[](std::string_view name) const {
    // Static, so the reference returned for a missing name outlives the call.
    static const std::string none;
    auto it = values_.find(text::foldCase(name));
    return it == values_.end() ? none : it->second;
}

int64_t InitValues::number(std::string_view name) const { return leadingNumber((*this)[name]); }

int64_t leadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Stops while v * 10 + 9 still fits; the digits read so far are the result.
        if (v > (INT64_MAX - 9) / 10) break;  // far beyond any table number
        v = v * 10 + (text[i] - '0');
    }
    return negative ? -v : v;
}

}  // namespace quellon::cfgate
