#include "platform/text/html.h"

#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quellon::text {

namespace {

constexpr std::array<bool, 256> special = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'&', '<', '>', '"', '\''}) t[c] = true;
    return t;
}();

// Where the first byte at or after from that needs a reference is, else the
// text's size. Most values need none, so the usual answer comes from a scan of
// sixteen bytes at a time where the processor offers it.
size_t firstSpecial(std::string_view s, size_t from) {
    const char* p = s.data();
    size_t i = from, n = s.size();
#if defined(__SSE2__)
    if (n - i >= 16) {
        const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'),
                      quot = _mm_set1_epi8('"'), apos = _mm_set1_epi8('\'');
        auto mask = [&](size_t at) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)),
                                       _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, quot)),
                                                    _mm_cmpeq_epi8(v, apos)));
            return static_cast<unsigned>(_mm_movemask_epi8(hit));
        };
        for (; n - i >= 16; i += 16)
            if (unsigned m = mask(i)) return i + static_cast<size_t>(__builtin_ctz(m));
        if (i == n) return n;
        // The last bytes as the final sixteen, the ones before them seen already.
        unsigned m = mask(n - 16) >> (16 - (n - i));
        return m ? i + static_cast<size_t>(__builtin_ctz(m)) : n;
    }
#endif
    while (i < n && !special[static_cast<unsigned char>(p[i])]) ++i;
    return i;
}

std::string_view reference(char c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return "&#39;";
    }
}

}  // namespace

void appendEscapedHtml(std::string& out, std::string_view s) {
    size_t start = 0;
    for (size_t i = firstSpecial(s, 0); i < s.size(); i = firstSpecial(s, start)) {
        out.append(s.data() + start, i - start);
        out.append(reference(s[i]));
        start = i + 1;
    }
    out.append(s.data() + start, s.size() - start);
}

std::string escapeHtml(std::string_view s) {
    if (firstSpecial(s, 0) == s.size()) return std::string(s);
    std::string out;
    out.reserve(s.size() + 16);
    appendEscapedHtml(out, s);
    return out;
}

bool needsHtmlEscape(std::string_view s) { return firstSpecial(s, 0) != s.size(); }

}  // namespace quellon::text
