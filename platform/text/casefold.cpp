#include "platform/text/casefold.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <locale.h>

namespace quellon::text {
namespace {

// glibc's C.UTF-8 carries the full Unicode case tables; the process locale is
// never touched, so the comparison does not depend on the user's environment.
locale_t unicodeLocale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

inline char32_t lowerOf(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicodeLocale()));
}
// Folding goes through the upper case first, so that letters with two lower
// forms (the Greek final sigma, the long s) meet their capital's lower form.
inline char32_t foldOf(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    locale_t l = unicodeLocale();
    return static_cast<char32_t>(towlower_l(towupper_l(static_cast<wint_t>(c), l), l));
}
inline char32_t upperOf(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), unicodeLocale()));
}

inline bool isAscii(unsigned char c) { return c < 0x80; }
inline unsigned char asciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

template <class Map>
std::string mapCase(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[pos]);
        if (isAscii(b)) {
            out.push_back(static_cast<char>(map(b)));
            ++pos;
            continue;
        }
        size_t start = pos;
        char32_t cp = decodeUtf8(s, pos);
        if (cp == 0xFFFD && pos - start == 1) {
            out.append(s.substr(start, 1));  // keep malformed bytes as they are
            continue;
        }
        appendUtf8(out, map(cp));
    }
    return out;
}

}  // namespace

char32_t decodeUtf8(std::string_view s, size_t& pos) {
    unsigned char b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = (b0 >= 0xF0 && b0 < 0xF8) ? 4 : (b0 >= 0xE0) ? 3 : (b0 >= 0xC2 && b0 < 0xE0) ? 2 : 0;
    if (len == 0 || pos + len > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    char32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (int i = 1; i < len; ++i) {
        unsigned char b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += len;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string foldCase(std::string_view s) { return mapCase(s, foldOf); }
std::string toLower(std::string_view s) { return mapCase(s, lowerOf); }
std::string toUpper(std::string_view s) { return mapCase(s, upperOf); }

int icompare(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[j]);
        char32_t la, lb;
        if (isAscii(ca) && isAscii(cb)) {
            la = asciiLower(ca);
            lb = asciiLower(cb);
            ++i;
            ++j;
        } else {
            la = foldOf(decodeUtf8(a, i));
            lb = foldOf(decodeUtf8(b, j));
        }
        if (la != lb) return la < lb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

namespace {
constexpr uint64_t highBits = 0x8080808080808080ull;

uint64_t load8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

bool hasNonAscii(std::string_view s) {
    const size_t n = s.size();
    if (n < 8) {
        unsigned any = 0;
        for (char c : s) any |= static_cast<unsigned char>(c);
        return (any & 0x80) != 0;
    }
    // The last eight bytes in one load, overlapping what was looked at.
    uint64_t any = load8(s.data() + n - 8);
    for (size_t i = 0; i + 8 <= n; i += 8) any |= load8(s.data() + i);
    return (any & highBits) != 0;
}

// Eight ASCII bytes with their capitals made small: a byte's top bit tells
// whether it is 'A' or more, and whether it is past 'Z', without carries
// between bytes below 0x80.
uint64_t asciiLower8(uint64_t w) {
    uint64_t fromA = w + 0x3F3F3F3F3F3F3F3Full, pastZ = w + 0x2525252525252525ull;
    return w | (((fromA & ~pastZ) & highBits) >> 2);
}
}  // namespace

namespace {
// Kept out of line: iequals stays a small function for the ASCII texts that
// nearly all comparisons meet.
[[gnu::noinline]] bool iequalsUnicode(std::string_view a, std::string_view b) { return icompare(a, b) == 0; }
}  // namespace

bool iequals(std::string_view a, std::string_view b) {
    // While both sides are ASCII, the comparison is icompare's own: eight
    // bytes at a time, then byte by byte; two ASCII bytes that differ, or an
    // end met, settle it. A block with a byte above ASCII goes byte by byte
    // from its start (a character's start), and from the first non-ASCII byte
    // on icompare decides: a UTF-8 letter may match an ASCII one of another
    // byte length.
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t x = load8(a.data() + k), y = load8(b.data() + k);
        if ((x | y) & highBits) break;
        if (x != y && asciiLower8(x) != asciiLower8(y)) return false;
    }
    for (; k < n; ++k) {
        unsigned char ca = static_cast<unsigned char>(a[k]);
        unsigned char cb = static_cast<unsigned char>(b[k]);
        if ((ca | cb) & 0x80) return iequalsUnicode(a.substr(k), b.substr(k));
        if (ca != cb && asciiLower(ca) != asciiLower(cb)) return false;
    }
    return a.size() == b.size();
}

bool icontains(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return true;
    return foldCase(hay).find(foldCase(needle)) != std::string::npos;
}

namespace {
// Hashes eight bytes at a time with every byte's 0x20 bit set, which makes
// ASCII letters of either case alike; equality is left to iequals, so the
// other characters this merges only share a bucket.
size_t chunkHash(std::string_view s) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ (w | 0x2020202020202020ull)) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    if (i < s.size()) {
        uint64_t w = 0;
        std::memcpy(&w, s.data() + i, s.size() - i);
        h = (h ^ (w | (0x2020202020202020ull >> (8 * (8 - (s.size() - i)))))) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    return static_cast<size_t>(h);
}
}  // namespace

size_t IHash::operator()(std::string_view s) const {
    if (hasNonAscii(s)) return chunkHash(foldCase(s));  // a folded text hashes like its ASCII twin
    return chunkHash(s);
}

std::string_view trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    size_t b = 0, e = s.size();
    while (b < e && ws(s[b])) ++b;
    while (e > b && ws(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string_view trimSpaces(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

size_t charCount(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

size_t byteOffset(std::string_view s, size_t index) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == index) return i;
            ++n;
        }
    }
    return s.size();
}

std::string_view charSlice(std::string_view s, size_t first, size_t count) {
    size_t b = byteOffset(s, first);
    if (count == std::string_view::npos) return s.substr(b);
    size_t e = b + byteOffset(s.substr(b), count);
    return s.substr(b, e - b);
}

}  // namespace quellon::text
