#pragma once
// Texts at the C interface are in the OEM code page; the store keeps UTF-8.
#include <string>
#include <string_view>

namespace quellon::erp::cfront {

std::string fromOem(std::string_view oem);   // throws ErpError(BadValue) for an unknown code page
std::string toOem(std::string_view utf8);    // characters the code page lacks become '?'
// Copies text and a terminating zero into a caller's buffer; throws ErpError(BufferTooSmall).
void copyOut(const std::string& text, char* buffer, int32_t size);

}  // namespace quellon::erp::cfront
