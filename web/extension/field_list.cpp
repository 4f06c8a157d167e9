#include "web/extension/field_list.h"

#include <algorithm>
#include <stdexcept>

#include "platform/text/casefold.h"

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return (static_cast<unsigned char>(c) - 48) & 0xFF;  // what a non-digit counts as
}
}  // namespace

namespace {

// Appends the decoded text to out, which grows by at most text.size().
void urlDecodeInto(std::string_view text, std::string& out) {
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
}

// Calls item(name, value) for each item of the list, in order.
template <class Item>
void forEachField(std::string_view text, char separator, char skip, Item item) {
    size_t pos = 0;
    const size_t n = text.size();
    while (pos < n) {
        while (pos < n && (text[pos] == skip || text[pos] == '\r' || text[pos] == '\n')) ++pos;
        if (pos >= n) break;
        size_t start = pos;
        std::string_view field;
        if (text[pos] == '"') {
            // A quote at the item's start is removed with its closing quote,
            // and the item ends there.
            size_t close = text.find('"', pos + 1);
            if (close == std::string_view::npos) close = n;
            field = text.substr(pos + 1, close - pos - 1);
            pos = close < n ? close + 1 : n;
        } else {
            bool quoted = false;
            while (pos < n) {
                char c = text[pos];
                if (c == '"') quoted = !quoted;
                else if (!quoted && (c == separator || c == '\r' || c == '\n')) break;
                ++pos;
            }
            field = text.substr(start, pos - start);
        }
        if (pos < n && text[pos] == separator) ++pos;
        if (field.empty()) continue;
        size_t eq = field.find('=');
        item(field.substr(0, eq), eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1));
    }
}

}  // namespace

std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    urlDecodeInto(text, out);
    return out;
}

void ReadFieldList(std::string_view text, char separator, char skip, bool decode, StringMap& map) {
    map.clear();
    forEachField(text, separator, skip, [&](std::string_view name, std::string_view value) {
        if (decode) map.insert_or_assign(UrlDecode(name), UrlDecode(value));
        else map.insert_or_assign(std::string(name), std::string(value));
    });
}

bool AnyFieldLonger(std::string_view text, char separator, char skip, bool decode, size_t limit) {
    bool longer = false;
    // Decoding never lengthens a text: only one longer as it came is decoded to see.
    auto tooLong = [&](std::string_view part) {
        return part.size() > limit && (!decode || UrlDecode(part).size() > limit);
    };
    forEachField(text, separator, skip, [&](std::string_view name, std::string_view value) {
        if (!longer && (tooLong(name) || tooLong(value))) longer = true;
    });
    return longer;
}

void FieldList::read(std::string_view text, char separator, char skip, bool decode) {
    // Positions are kept in 31 bits: a body never comes near 2 GB (its
    // length travels as a 32-bit signed number).
    if (text.size() > ~decodedBit) throw std::length_error("A form body of 2 GB or more");
    text_ = text;
    fields_.clear();
    decoded_.clear();
    // A part that decoding leaves as it is stays where it is in the text.
    auto part = [&](std::string_view p) -> Part {
        if (!decode || p.find_first_of("%+") == std::string_view::npos)
            return {static_cast<uint32_t>(p.data() - text.data()), static_cast<uint32_t>(p.size())};
        size_t at = decoded_.size();
        urlDecodeInto(p, decoded_);
        return {static_cast<uint32_t>(at) | decodedBit, static_cast<uint32_t>(decoded_.size() - at)};
    };
    // Sized once for the usual list, whose items only the separators part.
    fields_.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), separator)) + 1);
    forEachField(text, separator, skip, [&](std::string_view name, std::string_view value) {
        // A missing value is the empty view at the name's end.
        if (value.data() == nullptr) value = text.substr(static_cast<size_t>(name.data() + name.size() - text.data()), 0);
        Part n = part(name);
        fields_.push_back({n, part(value)});
    });
    // The map's order and its rule that a repeated name keeps its last value.
    std::stable_sort(fields_.begin(), fields_.end(), [&](const Packed& a, const Packed& b) { return view(a.name) < view(b.name); });
    auto kept = fields_.begin();
    for (auto f = fields_.begin(); f != fields_.end(); ++f) {
        auto next = f + 1;
        if (next != fields_.end() && view(next->name) == view(f->name)) continue;
        *kept++ = *f;
    }
    fields_.erase(kept, fields_.end());
}

std::string FindRequestValue(std::string_view name, const StringMap& query, const StringMap& cookies) {
    for (const auto& [k, v] : query)
        if (quellon::text::iequals(k, name)) return v;
    auto it = cookies.find(std::string(name));
    return it == cookies.end() ? std::string() : it->second;
}

std::string FindSessionId(const StringMap& query, const StringMap& cookies) {
    if (auto it = cookies.find("SID"); it != cookies.end() && !it->second.empty()) return it->second;
    return FindRequestValue("SID", query, {});
}
