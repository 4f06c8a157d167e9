#include "lib/string_tokenizer.h"

#include "platform/text/casefold.h"

TStringTokenizer::TStringTokenizer(std::string_view text, std::string_view delimiter) : delimiter_(delimiter) {
    std::string_view rest = text;
    if (!delimiter.empty()) {
        for (size_t at = rest.find(delimiter); at != std::string_view::npos; at = rest.find(delimiter)) {
            std::string_view piece = rest.substr(0, at);
            if (!quellon::text::trimSpaces(piece).empty()) tokens_.emplace_back(piece);
            rest.remove_prefix(at + delimiter.size());
        }
    }
    if (!rest.empty()) tokens_.emplace_back(rest);
}

std::string TStringTokenizer::nextToken() {
    std::string token = hasMoreTokens() ? tokens_[static_cast<size_t>(position_)] : std::string();
    ++position_;
    return token;
}

std::string TrimSpaces(std::string_view s) { return std::string(quellon::text::trimSpaces(s)); }
