#include "platform/text/codepage.h"

#include "platform/text/casefold.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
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

// UTF-8 to UTF-8 needs no converter, only malformed bytes replaced.
std::string sanitizeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) {
        size_t start = pos;
        char32_t cp = decodeUtf8(s, pos);
        if (cp == 0xFFFD && !(pos - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) out.push_back('?');
        else out.append(s.substr(start, pos - start));
    }
    return out;
}
}  // namespace

std::string fromUtf8(std::string_view utf8, const std::string& codePage) {
    if (isUtf8(codePage)) return sanitizeUtf8(utf8);
    return convert(utf8, "UTF-8", codePage, '?');
}

std::string toUtf8(std::string_view bytes, const std::string& codePage) {
    if (isUtf8(codePage)) return sanitizeUtf8(bytes);
    return convert(bytes, codePage, "UTF-8", '?');
}

}  // namespace quellon::text
