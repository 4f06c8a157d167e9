#pragma once
// Splits one script line into tokens. A "'" or "#" outside a text literal ends
// the code of the line; everything after it is a comment.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quellon::qapsh {

// A line qapsh cannot read; the message says what was expected there.
class SyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TokenKind { Name, Integer, Decimal, Text, LParen, RParen, Comma, Dot, Equals, Ampersand, Minus, End };

struct Token {
    TokenKind kind = TokenKind::End;
    // A name or the digits of a number as written; a text literal's value with "" read as one quote.
    std::string text;
};

// Always ends with an End token, so the parser may look one token ahead without checks.
std::vector<Token> tokenize(std::string_view line);

}  // namespace quellon::qapsh
