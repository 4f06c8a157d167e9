#include "demo/control/tag_entries.h"

#include <algorithm>
#include <stdexcept>

#include "lib/string_tokenizer.h"
#include "platform/text/casefold.h"

namespace text = quellon::text;

namespace {

// How an entry of a named parameter is written, for the error that refuses a wrong one.
std::string entryForm(std::string_view param, const std::vector<std::string_view>& names) {
    std::string form = std::string(param) + "=\"";
    for (std::string_view n : names) form += std::string(n) + "=… ";
    form.back() = '"';
    return form;
}

}  // namespace

bool namedIn(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return text::iequals(n, name); });
}

std::vector<std::string> listParam(const std::string& value, std::string_view delimiter) {
    std::vector<std::string> out;
    const TStringTokenizer pieces(value, delimiter);
    for (const std::string& t : pieces.tokens()) {
        std::string piece = TrimSpaces(t);
        if (!piece.empty()) out.push_back(std::move(piece));
    }
    return out;
}

std::vector<std::vector<std::string>> namedEntries(std::string_view param, const std::string& value,
                                                   std::initializer_list<std::string_view> required,
                                                   std::initializer_list<std::string_view> optional) {
    std::vector<std::string_view> names(required);
    names.insert(names.end(), optional.begin(), optional.end());
    std::vector<std::vector<std::string>> out;
    for (const std::string& entry : listParam(value, ";")) {
        auto malformed = [&](const std::string& why) {
            return std::invalid_argument("The page controller's " + std::string(param) + " entry \"" + entry + "\" " +
                                         why + "; an entry reads " + entryForm(param, names));
        };
        std::string spaced = entry;
        std::replace_if(spaced.begin(), spaced.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
        std::vector<std::string> values(names.size());
        std::vector<bool> given(names.size());
        for (const std::string& pair : listParam(spaced, " ")) {
            const size_t eq = pair.find('=');
            const auto at = std::find_if(names.begin(), names.end(), [&](std::string_view n) {
                return eq != std::string::npos && text::iequals(n, std::string_view(pair).substr(0, eq));
            });
            if (at == names.end()) throw malformed("has \"" + pair + "\", which is no name=value of its own");
            const size_t i = static_cast<size_t>(at - names.begin());
            if (given[i]) throw malformed("names " + std::string(*at) + " twice");
            given[i] = true;
            values[i] = pair.substr(eq + 1);
        }
        for (size_t i = 0; i < required.size(); ++i)
            if (!given[i] || values[i].empty()) throw malformed("lacks " + std::string(names[i]) + "=");
        out.push_back(std::move(values));
    }
    return out;
}

std::optional<std::vector<std::string>> namedEntry(std::string_view param, const std::string& value,
                                                   std::initializer_list<std::string_view> required,
                                                   std::initializer_list<std::string_view> optional) {
    auto entries = namedEntries(param, value, required, optional);
    if (entries.size() > 1) throw std::invalid_argument("The page controller takes one " + std::string(param) + " entry");
    if (entries.empty()) return std::nullopt;
    return std::move(entries[0]);
}
