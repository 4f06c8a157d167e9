/*
 * Converts text between UTF-8 and the OEM code page and copies finished text into callers'
 * buffers. Pure ASCII skips the code page tables, and a failed conversion leaves as
 * ErpError(BadValue), the kind of error that the entry points report with its own code.
 */
#include "cfront/oem_text.h"

#include <cstring>

#include "errors.h"
#include "platform/text/codepage.h"

namespace quellon::erp::cfront {

namespace txt = quellon::text;

namespace {

// ASCII is the same in every OEM code page; most texts need no conversion at all.
bool isAscii(std::string_view s) {
    // Read as unsigned char, since a signed char would never reach 0x80.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string fromOem(std::string_view oem) {
    if (isAscii(oem)) return std::string(oem);
    try {
        return txt::toUtf8(oem, txt::oemCodePage());
    } catch (const txt::CodePageError& e) {
        throw ErpError(ErrorCode::BadValue, e.what());
    }
}

std::string toOem(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    try {
        return txt::fromUtf8(utf8, txt::oemCodePage());
    } catch (const txt::CodePageError& e) {
        throw ErpError(ErrorCode::BadValue, e.what());
    }
}

void copyOut(const std::string& text, char* buffer, int32_t size) {
    // The terminating zero counts too: "ABC" needs 4 bytes. Text that does not fit is refused, not
    // cut, and the buffer stays untouched.
    if (!buffer || size <= 0 || text.size() + 1 > static_cast<size_t>(size))
        throw ErpError(ErrorCode::BufferTooSmall, "The text '" + text + "' needs " + std::to_string(text.size() + 1) +
                                                      " bytes, but the buffer holds " + std::to_string(size) + ".");
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
}

}  // namespace quellon::erp::cfront
