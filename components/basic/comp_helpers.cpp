#include "components/basic/comp_helpers.h"

#include <cctype>
#include <charconv>

#include "lib/ihtable.h"
#include "lib/string_tokenizer.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"

using quellon::Variant;
namespace text = quellon::text;

void traceCall(std::string_view) {}

namespace {

// A prefix given in characters, matched at the start of keys without regard
// to case: every component walks all the posted fields, and a form may post
// half a million, so what does not depend on the key is worked out once.
class KeyPrefix {
public:
    explicit KeyPrefix(std::string_view prefix) : prefix_(prefix) {}
    // The rest of key after the prefix; nullopt when key does not start with it.
    std::optional<std::string_view> rest(std::string_view key) {
        if (!prefix_.empty()) {
            // When both begin with ASCII, their first bytes settle most keys
            // before any counting (other characters may fold to ASCII ones).
            bool ascii = !key.empty() && static_cast<unsigned char>(key[0]) < 0x80 &&
                         static_cast<unsigned char>(prefix_[0]) < 0x80;
            if (ascii && !text::iequals(key.substr(0, 1), prefix_.substr(0, 1))) return std::nullopt;
        }
        // Counted at the first key the first bytes leave open: most walks meet none.
        if (chars_ == uncounted) chars_ = text::charCount(prefix_);
        size_t cut = text::byteOffset(key, chars_);
        if (cut == key.size() && text::charCount(key) < chars_) return std::nullopt;
        if (!text::iequals(key.substr(0, cut), prefix_)) return std::nullopt;
        return key.substr(cut);
    }

private:
    static constexpr size_t uncounted = static_cast<size_t>(-1);
    std::string_view prefix_;
    size_t chars_ = uncounted;
};

bool endsWithClick(std::string_view key) {
    if (key.size() < 2 || key[key.size() - 2] != '.') return false;
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(key.back())));
    return c == 'x' || c == 'y';
}

}  // namespace

std::vector<PostedKey> collectPrefixedKeys(std::string_view prefix, const Variant& fields, std::string_view separator) {
    std::vector<PostedKey> found;
    int32_t n = tableCount(fields);
    if (n <= 0) return found;
    // Read in place when the table lives in this process (it crosses by value).
    const quellon::Link<ITableBulk> keys(fields);
    KeyPrefix matcher(prefix);
    for (int32_t i = 0; i < n; ++i) {
        std::string_view key = keys->keyAt(i);
        auto rest = matcher.rest(key);
        if (!rest) continue;
        if (rest->empty()) found.push_back({std::string(key), ""});
        else if (rest->substr(0, separator.size()) == separator) found.push_back({std::string(key), std::string(rest->substr(separator.size()))});
    }
    return found;
}

std::vector<PostedKey> collectFieldKeys(std::string_view name, const Variant& fields) {
    return collectPrefixedKeys(name, fields, "#");
}

PostedKey findImageClick(std::string_view name, const Variant& fields) {
    int32_t n = tableCount(fields);
    if (n <= 0) return {std::string(name), ""};
    const quellon::Link<ITableBulk> keys(fields);
    KeyPrefix matcher(name);
    for (int32_t i = 0; i < n; ++i) {
        std::string_view key = keys->keyAt(i);
        if (!endsWithClick(key)) continue;
        auto rest = matcher.rest(key.substr(0, key.size() - 2));
        if (!rest) continue;
        if (rest->empty()) return {std::string(key), ""};
        if (rest->front() == '#') return {std::string(key), std::string(rest->substr(1))};
    }
    return {std::string(name), ""};
}

std::string accessLevelValue(std::string_view format, int32_t level) {
    const std::string levelText = std::to_string(level);
    std::string result = "full";
    const TStringTokenizer groups(format, "|");
    for (const std::string& group : groups.tokens()) {
        size_t colon = group.find(':');
        if (colon == std::string::npos) return "full";
        const TStringTokenizer levels(std::string_view(group).substr(0, colon), ",");
        for (const std::string& token : levels.tokens())
            if (token == levelText) result = group.substr(colon + 1);
    }
    return result;
}

std::string variantToText(const Variant& value) {
    const Variant& v = value.deref();
    return v.isNull() || v.isEmpty() ? std::string() : v.toText();
}

std::optional<int32_t> parseInteger(std::string_view s) {
    // Mostly a repeat index or a column number: a few digits, read at once.
    if (!s.empty() && s.size() <= 9) {
        int32_t v = 0;
        size_t i = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
        if (i == s.size()) return v;
    }
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

int32_t trailingNumber(std::string_view t) {
    size_t dot = t.rfind('.');
    return parseInteger(dot == std::string_view::npos ? t : t.substr(dot + 1)).value_or(0);
}

size_t findNoCase(std::string_view hay, std::string_view needle) {
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        size_t j = 0;
        while (j < needle.size() && lower(hay[i + j]) == lower(needle[j])) ++j;
        if (j == needle.size()) return i;
    }
    return std::string_view::npos;
}

Variant newTable() { return quellon::createObject("QApLib.HTable"); }

Variant tableValue(const Variant& table, std::string_view key) {
    return quellon::linkOf<IHTable>(table, "getValueByKey")->getValueByKey(key);
}

void tableAdd(const Variant& table, std::string_view key, const Variant& value) {
    quellon::linkOf<IHTable>(table, "add")->add(std::string(key), value.deref());
}

int32_t tableCount(const Variant& table) { return quellon::linkOf<IHTable>(table, "count")->count(); }

std::string tableKey(const Variant& table, int32_t index) {
    return quellon::linkOf<IHTable>(table, "getKeyByIndex")->getKeyByIndex(index);
}
