/*
 * Sends a session's response array to the web host. WriteResponse first settles the body with
 * contentOf, then has FormatResponseHeader build the header block around its length, and hands
 * anything to the host only once both have succeeded. In the array, element 0 is the page text, 1
 * the content encoding, 3 a byte stream that replaces the text, 4 the content type, 5 the content
 * version, 6 the cookie records and 7 the status. The builders that return an HRESULT turn
 * exceptions into codes; FormatCookie and WriteCookies throw instead, and FormatResponseHeader
 * catches that.
 */
#include "web/extension/response_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/automation/convert.h"
#include "platform/os/clock.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "web/extension/extension_error.h"

using quellon::HRESULT;
using quellon::Variant;

namespace {

// Null stands for an index past the upper bound, so a caller may dereference the result unchecked
// only after validArray has vouched for that index. The lower bound is not tested here.
const Variant* element(const Variant& array, int32_t index) {
    const quellon::SafeArray& a = array.deref().array();
    return index <= a.ubound() ? &a.at(index).deref() : nullptr;
}

// minUpper is the highest index the caller will read, not a count: 5 asks for at least six
// elements. The isArray test has to come first, since the others go through array().
bool validArray(const Variant& v, int32_t minUpper) {
    const Variant& d = v.deref();
    return d.isArray() && d.array().dims() == 1 && d.array().lbound() == 0 && d.array().ubound() >= minUpper;
}

// Header texts are UTF-8 inside the program and go out in the same ANSI code page as the page
// text.
std::string ansi(const std::string& utf8) { return quellon::text::fromUtf8(utf8, quellon::text::ansiCodePage()); }


}  // namespace

// A code with no entry gives an empty string and not null, so the caller can append the result
// untested; status 418, for example, yields "418 " with nothing after the space.
const char* ReasonPhrase(int32_t status) {
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Moved Temporarily";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "None Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Unless True";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
    }
}

namespace {

// The body as it goes out: the bytes of the stream, or the page text with a
// terminating zero byte. A page text that goes out as it is stays where it is
// (page points into the response); else it is converted into scratch.
HRESULT contentOf(const Variant& response, std::string& scratch, std::string_view& page, bool& withZero) {
    scratch.clear();
    page = {};
    withZero = false;
    try {
        if (!validArray(response, 3)) return quellon::E_INVALIDARG;
        // Elements 3 and 0 are dereferenced without a null test because validArray has just
        // required an upper bound of 3 or more.
        const Variant& stream = *element(response, 3);
        if (!stream.isEmpty()) {
            // A stream that is present but holds no bytes is an error; it does not fall back to
            // the page text.
            if (!stream.isBytes() || stream.bytes().empty()) return quellon::E_INVALIDARG;
            page = {reinterpret_cast<const char*>(stream.bytes().data()), stream.bytes().size()};
            return quellon::S_OK;
        }
        const Variant& content = *element(response, 0);
        if (!content.isText()) return quellon::E_INVALIDARG;
        const std::string& text = content.text();
        const std::string& codePage = quellon::text::ansiCodePage();
        if (quellon::text::fromUtf8KeepsText(text, codePage)) {
            page = text;
        } else {
            scratch.reserve(text.size() + 1);
            quellon::text::appendFromUtf8(scratch, text, codePage);
            page = scratch;
        }
        withZero = true;  // the page goes out with its terminating zero byte
        return quellon::S_OK;
    } catch (const quellon::AutomationError& e) {
        // The conversion may have stopped halfway, and page may point into scratch, so both are
        // emptied before the code is returned.
        scratch.clear();
        page = {};
        return e.code();
    } catch (const std::exception&) {
        scratch.clear();
        page = {};
        return quellon::E_FAIL;
    }
}

}  // namespace

// The caller's body serves as contentOf's scratch, so a converted page is already in place.
// Otherwise page points into the response and has to be copied; comparing the data pointers tells
// the two cases apart. The reserve leaves room for the zero byte.
HRESULT ContentBytes(const Variant& response, std::string& body) {
    std::string_view page;
    bool withZero = false;
    HRESULT h = contentOf(response, body, page, withZero);
    if (quellon::failed(h)) return h;
    if (page.data() != body.data()) {
        body.reserve(page.size() + 1);
        body.assign(page);
    }
    if (withZero) body.push_back('\0');
    return h;
}

// The record holds domain, expiry date, name, path, secure flag and value, in that order. Records
// named AppKey or SID, in whatever case, give an empty line, because WriteCookies sends those two
// itself. The fields are converted before that check, so a malformed record fails whatever its
// name.
std::string FormatCookie(const Variant& record, bool overTls) {
    if (!validArray(record, 5)) throw PlainError(quellon::E_INVALIDARG);
    const quellon::SafeArray& r = record.deref().array();
    std::string domain = r.at(0).toText();
    Variant expiresVar = r.at(1).deref();
    // A record without a date counts as day 0, which lies far in the past: seconds comes out
    // negative, no Max-Age is written, and the cookie ends with the browser's session.
    double expires = expiresVar.isEmpty() ? 0.0 : expiresVar.toDate().value;
    std::string name = r.at(2).toText();
    std::string path = r.at(3).toText();
    bool secure = r.at(4).toBool();
    std::string value = r.at(5).toText();
    if (quellon::text::iequals(name, "AppKey") || quellon::text::iequals(name, "SID")) return {};
    std::string line = "Set-Cookie: " + name + "=" + value;
    if (!domain.empty()) line += "; Domain=" + domain;
    // Rounded to the millisecond first: day fractions do not hold seconds exactly. Browsers know the
    // lifetime as Max-Age in whole seconds; a "MaxAge" in floating point would leave every cookie
    // one that ends with the browser's session.
    double seconds = std::trunc(std::round((expires - quellon::os::nowAsDate()) * 86400000.0) / 1000.0);
    // A date one hour ahead is 1/24 of a day, 3600000 ms after rounding, and gives Max-Age=3600.
    if (seconds >= 0) line += "; Max-Age=" + std::to_string(static_cast<long long>(seconds));
    if (!path.empty()) line += "; Path=" + path;
    // As the session's own cookies: no script reads them and no other site's request carries them.
    line += "; HttpOnly; SameSite=Lax";
    if (secure || overTls) line += "; Secure";
    return ansi(line) + "\r\n";
}

std::string WriteCookies(const Variant& cookies, const ResponseFlags& flags) {
    std::string lines;
    const Variant& c = cookies.deref();
    if (!c.isEmpty()) {
        // No cookies at all is said by an empty Variant; an array without records is refused.
        if (!c.isArray() || c.array().dims() != 1 || c.array().ubound() < c.array().lbound())
            throw PlainError(quellon::E_INVALIDARG);
        for (const Variant& record : c.array().elements()) lines += FormatCookie(record, flags.secure);
    }
    // No script reads them and no other site's request carries them; over TLS they never go without it.
    const char* attributes = flags.secure ? "; Path=/; HttpOnly; SameSite=Lax; Secure\r\n" : "; Path=/; HttpOnly; SameSite=Lax\r\n";
    if (flags.sessionCookies) {
        lines.append("Set-Cookie: AppKey=").append(ansi(flags.appKey)).append(attributes);
        lines.append("Set-Cookie: SID=").append(ansi(flags.sid)).append(attributes);
    }
    // These two marks are written without the attributes of the session cookies, and do not depend
    // on sessionCookies.
    if (flags.debug) lines += "Set-Cookie: Debug=1; Path=/\r\n";
    if (flags.stressTool) lines += "Set-Cookie: StressTool=1; Path=/\r\n";
    return lines;
}

// bodyLength must count the terminating zero byte when one is sent, as it goes out as
// Content-Length: a text page of 11 bytes needs 12. On failure the header is left empty, though
// status may already have been set.
HRESULT FormatResponseHeader(const Variant& response, std::string& header, size_t bodyLength, const ResponseFlags& flags,
                             int32_t& status) {
    header.clear();
    try {
        if (!validArray(response, 3)) return quellon::E_INVALIDARG;
        // An element beyond the end of a short array reads as an empty Variant, so elements 4 to 7
        // may be left out and the defaults below apply.
        auto read = [&](int32_t i) { const Variant* e = element(response, i); return e ? *e : Variant(); };
        status = read(7).toI4();
        if (status == 0) status = 200;
        std::string contentType = read(4).toText();
        if (contentType.empty()) contentType = "text/html";
        header.reserve(320);  // the usual header, cookies included, without growing
        char number[24];
        // to_chars writes no terminating zero, so the end pointer it returns bounds the append. 24
        // characters hold any 64-bit number, and the buffer is used again for the length.
        header.append(number, std::to_chars(number, number + sizeof number, status).ptr);
        header.append(" ").append(ReasonPhrase(status)).append("\r\nContent-Length: ");
        header.append(number, std::to_chars(number, number + sizeof number, bodyLength).ptr);
        header.append("\r\n");
        if (std::string enc = read(1).toText(); !enc.empty()) header += "Content-Encoding: " + ansi(enc) + "\r\n";
        header += "Content-Type: " + ansi(contentType) + "\r\n";
        if (std::string ver = read(5).toText(); !ver.empty()) header += "Content-Version: " + ansi(ver) + "\r\n";
        header += noStore;
        header += WriteCookies(read(6), flags);
        // The empty line ends the header block; header lines have to be added above it.
        header += "\r\n";
        return quellon::S_OK;
    } catch (const PlainError& e) {
        header.clear();
        return e.code;
    } catch (const quellon::AutomationError& e) {
        header.clear();
        return e.code();
    } catch (const std::exception&) {
        header.clear();
        return quellon::E_FAIL;
    }
}

// page may point into response or into scratch, so both must stay unchanged until the last piece
// is written.
void WriteResponse(ExtensionControlBlock* ecb, const Variant& response, const ResponseFlags& flags) {
    std::string scratch, header;
    std::string_view page;
    bool withZero = false;
    if (HRESULT h = contentOf(response, scratch, page, withZero); quellon::failed(h)) throw PlainError(h);
    const size_t length = page.size() + (withZero ? 1 : 0);
    int32_t status = 200;
    if (HRESULT h = FormatResponseHeader(response, header, length, flags, status); quellon::failed(h))
        throw PlainError(h);
    ecb->httpStatus = static_cast<uint32_t>(status);
    HseSendHeaderInfo info{nullptr, 0, header.data(), static_cast<uint32_t>(header.size())};
    ecb->ServerSupportFunction(ecb->connId, HSE_REQ_SEND_RESPONSE_HEADER, &info, nullptr, nullptr);
    // Pieces straight from the page; only the one that holds the zero byte is
    // put together apart.
    std::string last;
    size_t sent = 0;
    while (sent < length) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(5000, length - sent));
        const char* piece = page.data() + sent;
        // True just for the piece that reaches past the page into the zero byte. A page of 12000
        // bytes has length 12001 and goes out as 5000, 5000 and 2001, the last one copied to take
        // the zero. With a page of exactly 5000, the second piece is the zero byte alone.
        if (sent + n > page.size()) {
            last.assign(page.substr(sent));
            last.push_back('\0');
            piece = last.data();
        }
        // The host puts the number of bytes it took into n, so after a short write the loop goes
        // on from there. A failed write comes after the header has gone out, so the 500 changes
        // the status in the control block and not what the client has read.
        if (!ecb->WriteClient(ecb->connId, piece, &n, 0)) {
            ecb->httpStatus = 500;
            break;
        }
        // A write that succeeds but takes nothing would otherwise repeat forever.
        if (n == 0) break;
        sent += n;
    }
}
