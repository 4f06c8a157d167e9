#include "platform/text/codepage.h"

#include "platform/text/casefold.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quellon::text {
namespace {

struct CodePages {
    std::string oem, ansi;
};

CodePages& pages() {
    static CodePages p = [] {
        const char* oem = std::getenv("QUELLON_OEM_CODEPAGE");
        const char* ansi = std::getenv("QUELLON_ANSI_CODEPAGE");
        return CodePages{oem && *oem ? oem : "CP852", ansi && *ansi ? ansi : "UTF-8"};
    }();
    return p;
}

std::string convert(std::string_view in, const std::string& from, const std::string& to, char replacement) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw CodePageError("unknown code page conversion " + from + " -> " + to);
    std::string out;
    out.resize(in.size() * 4 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            size_t used = out.size() - dstLeft;
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        // An unconvertible or malformed character: skip one input character.
        if (dstLeft == 0) continue;
        *dst++ = replacement;
        --dstLeft;
        size_t skip = 1;
        if (from == "UTF-8") {
            unsigned char b = static_cast<unsigned char>(*src);
            skip = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (skip > srcLeft) skip = srcLeft;
        }
        src += skip;
        srcLeft -= skip;
    }
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

}  // namespace

const std::string& oemCodePage() { return pages().oem; }
const std::string& ansiCodePage() { return pages().ansi; }
void setCodePages(std::string oem, std::string ansi) { pages() = {std::move(oem), std::move(ansi)}; }

namespace {
bool isUtf8(const std::string& codePage) { return iequals(codePage, "UTF-8") || iequals(codePage, "UTF8"); }

// Where the run of ASCII bytes from pos ends (with stopAtNul, of 0x01-0x7F):
// pages are mostly ASCII, so eight bytes are looked at in one step.
template <bool stopAtNul = false>
size_t asciiRunEnd(std::string_view s, size_t pos) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const size_t n = s.size();
#if defined(__SSE2__)
    // Sixteen bytes a step where the processor has the instructions for it.
    for (; pos + 16 <= n; pos += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + pos));
        int stop = _mm_movemask_epi8(v);  // the bytes from 0x80 up
        if constexpr (stopAtNul) stop |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
        if (stop) return pos + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(stop)));
    }
#endif
    for (; pos + 8 <= n; pos += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + pos, 8);
        if constexpr (std::endian::native != std::endian::little) w = __builtin_bswap64(w);  // first byte lowest
        uint64_t stop = w & highs;
        // A zero byte's borrow marks it, and only bytes above it besides.
        if constexpr (stopAtNul) stop |= (w - ones) & ~w & highs;
        if (stop) return pos + static_cast<size_t>(std::countr_zero(stop) >> 3);
    }
    while (pos < n && static_cast<unsigned char>(s[pos]) - (stopAtNul ? 1u : 0u) < (stopAtNul ? 0x7Fu : 0x80u)) ++pos;
    return pos;
}

// Where the next malformed sequence from pos starts (s.size() when none),
// and in end where it ends. U+FFFD written out is well formed.
size_t nextMalformed(std::string_view s, size_t pos, size_t& end) {
    while ((pos = asciiRunEnd(s, pos)) < s.size()) {
        size_t start = pos;
        char32_t cp = decodeUtf8(s, pos);
        if (cp == 0xFFFD && !(pos - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) {
            end = pos;
            return start;
        }
    }
    end = s.size();
    return s.size();
}

// UTF-8 to UTF-8 needs no converter, only malformed bytes replaced: what lies
// between them goes across in whole runs.
void appendSanitizedUtf8(std::string& out, std::string_view s) {
    size_t kept = 0, end = 0;
    for (size_t bad; (bad = nextMalformed(s, kept, end)) < s.size(); kept = end) {
        out.append(s.data() + kept, bad - kept);
        out.push_back('?');
    }
    out.append(s.data() + kept, s.size() - kept);
}

std::string sanitizeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    appendSanitizedUtf8(out, s);
    return out;
}
}  // namespace

std::string repairUtf8(std::string_view s) {
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    // Most texts of a request are plain ASCII: copied in one step.
    if (asciiRunEnd<true>(s, 0) == s.size()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        size_t ascii = asciiRunEnd<true>(s, i);
        out.append(s.data() + i, ascii - i);
        i = ascii;
        if (i == n) break;
        unsigned char lead = static_cast<unsigned char>(s[i]);
        // How many continuation bytes follow, and the range of the first of them.
        int need = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) need = 1;
        else if (lead == 0xE0) need = 2, low = 0xA0;
        else if (lead == 0xED) need = 2, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF) need = 2;
        else if (lead == 0xF0) need = 3, low = 0x90;
        else if (lead == 0xF4) need = 3, high = 0x8F;
        else if (lead >= 0xF1 && lead <= 0xF3) need = 3;
        size_t end = i + 1;
        int got = 0;
        while (got < need && end < n) {
            unsigned char b = static_cast<unsigned char>(s[end]);
            if (b < low || b > high) break;
            low = 0x80, high = 0xBF;
            ++end, ++got;
        }
        if (need > 0 && got == need) out.append(s.data() + i, end - i);
        else out.append(replacement, 3);  // the byte that broke the sequence starts the next one
        i = end;
    }
    return out;
}

std::string fromUtf8(std::string_view utf8, const std::string& codePage, char replacement) {
    if (isUtf8(codePage)) return sanitizeUtf8(utf8);
    return convert(utf8, "UTF-8", codePage, replacement);
}

void appendFromUtf8(std::string& out, std::string_view utf8, const std::string& codePage, char replacement) {
    if (isUtf8(codePage)) appendSanitizedUtf8(out, utf8);
    else out += convert(utf8, "UTF-8", codePage, replacement);
}

bool fromUtf8KeepsText(std::string_view utf8, const std::string& codePage) {
    size_t end = 0;
    return isUtf8(codePage) && nextMalformed(utf8, 0, end) == utf8.size();
}

std::string toUtf8(std::string_view bytes, const std::string& codePage) {
    if (isUtf8(codePage)) return sanitizeUtf8(bytes);
    return convert(bytes, codePage, "UTF-8", '?');
}

}  // namespace quellon::text
