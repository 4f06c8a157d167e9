#pragma once
// Splits a text at every occurrence of a delimiter and hands the pieces out
// one by one. Pieces that are empty after trimming spaces are dropped, except
// the last piece, which is kept whenever it is not empty.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TStringTokenizer {
public:
    TStringTokenizer(std::string_view text, std::string_view delimiter);

    int32_t count() const { return static_cast<int32_t>(tokens_.size()); }
    bool hasMoreTokens() const { return position_ < count(); }
    // The next token, or an empty text once past the end (the position still advances).
    std::string nextToken();

    const std::vector<std::string>& tokens() const { return tokens_; }

private:
    std::vector<std::string> tokens_;
    std::string delimiter_;
    int32_t position_ = 0;
};

// The text without leading and trailing spaces (character 32 only).
std::string TrimSpaces(std::string_view s);
