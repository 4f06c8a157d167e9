#pragma once
// The one case-insensitive comparison of the project. Texts are UTF-8; letters
// are compared by their simple Unicode lower-case mapping, so "ŽLUŤOUČKÝ" and
// "žluťoučký" are equal, as the system's "without regard to case" expects.
#include <cstddef>
#include <string>
#include <string_view>

namespace quellon::text {

std::string foldCase(std::string_view utf8);
bool iequals(std::string_view a, std::string_view b);
// <0, 0 or >0, ordering by folded code points.
int icompare(std::string_view a, std::string_view b);
// Whether needle occurs in hay without regard to case.
bool icontains(std::string_view hay, std::string_view needle);

// Hash and equality for unordered containers keyed without regard to case.
struct IHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const;
};
struct IEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return iequals(a, b); }
};
struct ILess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return icompare(a, b) < 0; }
};

// Leading and trailing white space (space, tab, CR, LF, FF, VT) removed.
std::string_view trim(std::string_view s);
// Only the space character (32) removed at both ends.
std::string_view trimSpaces(std::string_view s);

// Number of characters (code points) of a UTF-8 text.
size_t charCount(std::string_view utf8);
// Byte offset of the character at position index (0-based), or size() when past the end.
size_t byteOffset(std::string_view utf8, size_t index);
// Characters [first, first+count) of a UTF-8 text.
std::string_view charSlice(std::string_view utf8, size_t first, size_t count = std::string_view::npos);

// Decodes one code point at s[pos], advancing pos; malformed bytes decode as themselves.
char32_t decodeUtf8(std::string_view s, size_t& pos);
void appendUtf8(std::string& out, char32_t cp);

std::string toLower(std::string_view utf8);
std::string toUpper(std::string_view utf8);

}  // namespace quellon::text
