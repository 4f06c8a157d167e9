#include "admin/console/console_tokenizer.h"

namespace console {
namespace {

// Blanks only: a piece of tabs is not empty.
bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

ConsoleTokenizer::ConsoleTokenizer(std::string text, std::string delimiter)
    : text_(std::move(text)), delimiter_(std::move(delimiter)) {
    tokenize();
}

std::string ConsoleTokenizer::getToken(int index) const {
    if (index < 0 || index >= count()) return {};
    return tokens_[static_cast<size_t>(index)];
}

void ConsoleTokenizer::setReturnEmptyTokens(bool value) {
    if (value == returnEmpty_) return;
    returnEmpty_ = value;
    tokenize();
}

void ConsoleTokenizer::tokenize() {
    tokens_.clear();
    std::string_view rest = text_;
    if (!delimiter_.empty()) {
        for (size_t at = rest.find(delimiter_); at != std::string_view::npos; at = rest.find(delimiter_)) {
            std::string_view piece = rest.substr(0, at);
            if (!blank(piece) || returnEmpty_) tokens_.emplace_back(piece);
            rest.remove_prefix(at + delimiter_.size());
        }
    }
    // The last piece counts untrimmed: a rest of blanks is a token.
    if (!rest.empty() || returnEmpty_) tokens_.emplace_back(rest);
}

}  // namespace console
