#pragma once
// Code-page conversion at the system's boundaries (ERP texts, text-object files).
// The OEM and ANSI code pages are settings: QUELLON_OEM_CODEPAGE (default CP852)
// and QUELLON_ANSI_CODEPAGE (default UTF-8, the code page of this system:
// web pages and posts), any name iconv knows.
#include <stdexcept>
#include <string>
#include <string_view>

namespace quellon::text {

struct CodePageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const std::string& oemCodePage();
const std::string& ansiCodePage();
void setCodePages(std::string oem, std::string ansi);

// Characters the target cannot hold become the replacement ('?' unless given).
// An unknown code page throws CodePageError.
std::string fromUtf8(std::string_view utf8, const std::string& codePage, char replacement = '?');
std::string toUtf8(std::string_view bytes, const std::string& codePage);
// fromUtf8 appended to out, which the caller may have sized for more.
void appendFromUtf8(std::string& out, std::string_view utf8, const std::string& codePage, char replacement = '?');
// Whether fromUtf8 gives the text back as it is, so that it may go out itself.
bool fromUtf8KeepsText(std::string_view utf8, const std::string& codePage);

// Bytes that should be UTF-8 made into a text a page can carry: every ill-formed
// sequence (stray continuation byte, truncated sequence, overlong form,
// surrogate, beyond U+10FFFF) becomes U+FFFD, one for each maximal part as
// browsers decode, and so does NUL.
std::string repairUtf8(std::string_view bytes);

}  // namespace quellon::text
