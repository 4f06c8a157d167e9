/*
 * Converts texts between UTF-8 and the OEM code page; the exact variant converts its result back
 * and answers nullopt when that differs from the input.
 */
#include "erp/connector/oem.h"

#include "platform/text/codepage.h"

namespace quellon::cfgate {

std::optional<std::string> toOemExact(std::string_view utf8) {
    std::string oem = text::fromUtf8(utf8, text::oemCodePage());
    if (text::toUtf8(oem, text::oemCodePage()) != utf8) return std::nullopt;
    return oem;
}

std::string toOem(std::string_view utf8) { return text::fromUtf8(utf8, text::oemCodePage()); }

std::string fromOem(std::string_view oem) { return text::toUtf8(oem, text::oemCodePage()); }

}  // namespace quellon::cfgate
