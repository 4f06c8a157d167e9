/*
 * Turns one script line into tokens in a single pass from left to right, keeping nothing between
 * calls. Each turn of the loop looks at the byte at i, skips white space or consumes one whole
 * token, and leaves i on the first byte after it. Input that fits no token throws SyntaxError, and
 * the tokens gathered up to then are dropped.
 */
#include "outside/qapsh/lexer.h"

#include <cstdio>

namespace quellon::qapsh {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes of UTF-8 sequences count as letters, so names in the system's own language read as names.
bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }

}  // namespace

std::vector<Token> tokenize(std::string_view line) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // A line feed is not in this list, so the script must be split into lines before it gets
        // here. The '\r' of a Windows line end is skipped.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        if (c == '\'' || c == '#') break;
        if (c == '"') {
            std::string value;
            // The loop has no end condition because reaching the end of the line is an error here.
            // In "a""b" the doubled quote adds one quote to the value, giving a"b, and the last
            // quote closes the text.
            for (++i;; ++i) {
                if (i == line.size()) throw SyntaxError("expected '\"' to close the text");
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        value.push_back('"');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value.push_back(line[i]);
            }
            tokens.push_back({TokenKind::Text, std::move(value)});
            continue;
        }
        if (isDigit(c)) {
            size_t start = i;
            bool decimal = false;
            while (i < line.size() && isDigit(line[i])) ++i;
            // A point after digits must start a fraction, so 1.x is an error and not a member
            // called on a number.
            if (i < line.size() && line[i] == '.') {
                ++i;
                if (i == line.size() || !isDigit(line[i])) throw SyntaxError("expected digits after the decimal point");
                while (i < line.size() && isDigit(line[i])) ++i;
                decimal = true;
            }
            if (i < line.size() && (line[i] == 'e' || line[i] == 'E')) {
                ++i;
                if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
                if (i == line.size() || !isDigit(line[i])) throw SyntaxError("expected the digits of the exponent");
                while (i < line.size() && isDigit(line[i])) ++i;
                decimal = true;
            }
            // Without this check 12abc would split into the number 12 and the name abc.
            if (i < line.size() && isNameStart(line[i]))
                throw SyntaxError("expected a space or an operator after the number " + std::string(line.substr(start, i - start)));
            tokens.push_back({decimal ? TokenKind::Decimal : TokenKind::Integer, std::string(line.substr(start, i - start))});
            continue;
        }
        if (isNameStart(c)) {
            size_t start = i;
            while (i < line.size() && isNameChar(line[i])) ++i;
            tokens.push_back({TokenKind::Name, std::string(line.substr(start, i - start))});
            continue;
        }
        TokenKind kind;
        switch (c) {
        case '(': kind = TokenKind::LParen; break;
        case ')': kind = TokenKind::RParen; break;
        case ',': kind = TokenKind::Comma; break;
        case '.': kind = TokenKind::Dot; break;
        case '=': kind = TokenKind::Equals; break;
        case '&': kind = TokenKind::Ampersand; break;
        case '-': kind = TokenKind::Minus; break;
        default: {
            char shown[8];
            // Bytes from 0x80 up were taken as names above, so c is not negative here and prints
            // as two hex digits.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::snprintf(shown, sizeof shown, "\\x%02X", static_cast<unsigned>(c));
            else std::snprintf(shown, sizeof shown, "%c", c);
            throw SyntaxError(std::string("unexpected character '") + shown + "'");
        }
        }
        tokens.push_back({kind, std::string(1, c)});
        ++i;
    }
    tokens.push_back({TokenKind::End, {}});
    return tokens;
}

}  // namespace quellon::qapsh
