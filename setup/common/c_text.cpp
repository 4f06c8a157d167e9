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
    parts.push_back(text.substr(start));
    return parts;
}

int32_t lastErrorResult(int error) {
    // The system error codes of the installer's world for the errors a file
    // operation meets; anything else is a plain failure.
    uint32_t code;
    switch (error) {
        case 0: return 0;
        case ENOENT: code = 2; break;
        case ENOTDIR: code = 3; break;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: code = 5; break;
        case EMFILE: code = 4; break;
        case ENOMEM: code = 8; break;
        case EBUSY: code = 32; break;
        case ENOSPC: code = 112; break;
        default: return static_cast<int32_t>(0x80004005u);
    }
    return static_cast<int32_t>(0x80070000u | code);
}

}  // namespace quellon::setup
