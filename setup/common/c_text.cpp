/*
 * Text and error-code helpers without any state of their own. Decimal reading saturates instead of
 * overflowing, the skipping split filters the parts of the keeping one, and an errno becomes first
 * a system code and then an HRESULT. The split parts are views into the caller's text, so that
 * text must outlive them.
 */
#include "setup/common/c_text.h"

#include <cerrno>
#include <limits>

namespace quellon::setup {

int32_t readDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // One past the largest value, 2147483648, so the magnitude of the smallest one still fits:
    // "-2147483648" negates to exactly the minimum, while "2147483648" without the sign returns
    // 2147483647.
    constexpr int64_t limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) value = limit;  // saturate: the rest cannot bring it back
    }
    if (negative) return static_cast<int32_t>(-value);
    return value >= limit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
}

std::vector<std::string_view> splitSkippingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::string_view part : splitKeepingEmpty(text, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    // The rest after the last separator is a part too, so "a,,b" gives "a", "" and "b", and an
    // empty text gives one empty part.
    parts.push_back(text.substr(start));
    return parts;
}

uint32_t systemErrorCode(int error) {
    // The codes of the installer's world for the errors a file or program operation meets.
    switch (error) {
        case 0: return 0;
        case ENOENT: return 2;
        case ENOTDIR: return 3;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return 5;
        case EMFILE: return 4;
        case ENOMEM: return 8;
        case ENOEXEC: return 193;
        case EBUSY: return 32;
        case ENOSPC: return 112;
        default: return 31;
    }
}

int32_t lastErrorResult(int error) {
    const uint32_t code = systemErrorCode(error);
    if (code == 0) return 0;
    // 31 is the fallback of systemErrorCode and carries no detail, so it becomes the general
    // failure. ENOENT, by contrast, maps to 2 and returns 0x80070002.
    if (code == 31) return static_cast<int32_t>(0x80004005u);  // a plain failure
    return static_cast<int32_t>(0x80070000u | code);
}

}  // namespace quellon::setup
