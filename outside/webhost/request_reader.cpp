/*
 * Turns the bytes of one HTTP request into a checked RequestHead and a body, or into the status
 * and reason for refusing it. Beast's parser splits the header, headFromParsed copies the result
 * into the host's own type, and checkHead tests it while deriving path, query, body framing and
 * keep-alive. readRequest runs these steps over a buffer in memory; the server calls the same
 * helpers between its socket reads. The order matters: the head is copied and checked before the
 * parser goes on to the body.
 */
#include <charconv>
#include <iterator>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "outside/webhost/beast_glue.h"
#include "platform/text/casefold.h"

namespace quellon::webhost {

namespace http = boost::beast::http;
using text::iequals;
using text::trim;

// An absent field gives nullopt, while a field sent with an empty value gives an empty string. Two
// fields "a" and "b" give "a, b" with the default separator, so a caller that expects a single
// value sees a repeat as a different text.
std::optional<std::string> RequestHead::field(std::string_view name, std::string_view sep) const {
    std::optional<std::string> out;
    for (const auto& [n, v] : fields) {
        if (!iequals(n, name)) continue;
        if (out) {
            *out += sep;
            *out += v;
        } else {
            out = v;
        }
    }
    return out;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether a comma-separated header value lists the token (case ignored).
bool hasToken(std::string_view list, std::string_view token) {
    // Tokens are compared whole and trimmed: "close, TE" is read as [0,5) and [6,9), then pos
    // becomes 10, past the size of 9, and the loop ends. The "<=" gives an empty last token its
    // turn too.
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t end = list.find(',', pos);
        if (end == std::string_view::npos) end = list.size();
        if (iequals(trim(list.substr(pos, end - pos)), token)) return true;
        pos = end + 1;
    }
    return false;
}

// Takes the decoded path, so that "/a/%2e%2e/b" is seen as "/a/../b". The segment must be exactly
// "..": a name such as "..b" passes.
bool hasDotDotSegment(std::string_view path) {
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(pos, end - pos) == "..") return true;
        pos = end + 1;
    }
    return false;
}

Rejection reject(int status, std::string reason) { return Rejection{status, std::move(reason)}; }

}  // namespace

// Decodes in one pass: "%2541" becomes "%41" and is not decoded again. After false, out holds only
// the part before the fault.
bool decodeUrlPath(std::string_view raw, std::string& out) {
    out.clear();
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%') {
            // Both digits must lie inside the input: in "/a%4" the "%" is at 2 and 2 + 2 reaches
            // the size of 4, so the escape is broken.
            if (i + 2 >= raw.size()) return false;
            int hi = hexValue(raw[i + 1]), lo = hexValue(raw[i + 2]);
            if (hi < 0 || lo < 0) return false;
            // "%2F" gives 2 * 16 + 15 = 47, a "/", which from here on separates segments like one
            // sent plainly.
            c = char(hi * 16 + lo);
            i += 2;
        }
        // Catches a raw NUL as well as "%00"; either would end the name early where it is passed
        // on as a C string.
        if (c == '\0') return false;
        out += c;
    }
    return true;
}

// The derived members are filled step by step, so after a rejection some of them may be unset or
// stale; only a head that got nullopt is fit for routing.
std::optional<Rejection> checkHead(RequestHead& head, const ReadLimits& limits) {
    if (head.version != 10 && head.version != 11) return reject(505, "Only HTTP/1.0 and HTTP/1.1 are served.");
    if (head.method != "GET" && head.method != "HEAD" && head.method != "POST")
        return reject(501, "The method is not served.");
    if (head.target.empty() || head.target.front() != '/')
        return reject(400, "The request target must be an absolute path.");
    if (head.target.find('#') != std::string::npos) return reject(400, "The request target holds a fragment.");
    size_t q = head.target.find('?');
    // Only the first "?" splits: "/a?b=1?c" gives the path "/a" and the query "b=1?c". Without
    // one, q is npos and substr takes the whole target.
    head.path = head.target.substr(0, q);
    head.query = q == std::string::npos ? std::string() : head.target.substr(q + 1);
    if (!decodeUrlPath(head.path, head.decodedPath)) return reject(400, "The request path is not well encoded.");
    // Browsers resolve dot segments before they send; a path that still holds
    // one, or a Windows separator, is only ever an attempt to climb.
    if (hasDotDotSegment(head.decodedPath) || head.decodedPath.find('\\') != std::string::npos)
        return reject(400, "The request path climbs out of its folder.");

    int hosts = 0;
    std::optional<std::string> contentLength;
    std::optional<std::string> transferEncoding;
    for (const auto& [name, value] : head.fields) {
        if (iequals(name, "Host")) ++hosts;
        if (iequals(name, "Content-Length")) {
            // Differing lengths are the classic way to smuggle a request past
            // a proxy: refuse rather than pick one.
            if (contentLength && *contentLength != value) return reject(400, "Conflicting Content-Length fields.");
            // An equal repeat is accepted as one field. The values are compared as text, so "5"
            // and "05" already conflict.
            contentLength = value;
        }
        if (iequals(name, "Transfer-Encoding"))
            transferEncoding = transferEncoding ? *transferEncoding + "," + value : value;
    }
    if (head.foldedField) return reject(400, "A header field is folded onto a further line.");
    if (head.version == 11 && hosts != 1) return reject(400, "An HTTP/1.1 request needs exactly one Host field.");
    // HTTP/1.0 may leave Host out, so this only refuses repeats there.
    if (hosts > 1) return reject(400, "More than one Host field.");

    head.chunked = false;
    head.contentLength.reset();
    if (transferEncoding) {
        // Two framings for one body would let two readers disagree on where it ends and the next
        // request begins.
        if (contentLength) return reject(400, "Both Content-Length and Transfer-Encoding given.");
        if (head.version != 11) return reject(400, "Transfer-Encoding in an HTTP/1.0 request.");
        // Repeated fields were joined above, so "gzip, chunked" and a doubled "chunked" both fail
        // this comparison and get 501.
        if (!iequals(trim(*transferEncoding), "chunked")) return reject(501, "Only the chunked transfer coding is served.");
        head.chunked = true;
    } else if (contentLength) {
        std::string_view v = trim(*contentLength);
        uint64_t n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        // The digits must fill the whole value: "12abc" stops early and "-5" does not parse, both
        // 400. A number beyond 64 bits is a valid length that is merely too large, hence 413.
        if (v.empty() || ec != std::errc() || end != v.data() + v.size())
            return ec == std::errc::result_out_of_range ? reject(413, "The request body is too large.")
                                                         : reject(400, "Content-Length is not a number.");
        head.contentLength = n;
        // A length equal to the limit passes. A chunked body announces no length, so its size is
        // held by the parser's body_limit instead.
        if (n > limits.bodyBytes) return reject(413, "The request body is too large.");
    }

    head.expectContinue = false;
    // Repeated Expect fields are joined, so even "100-continue" sent twice is refused with 417.
    if (auto expect = head.field("Expect")) {
        if (head.version != 11 || !iequals(trim(*expect), "100-continue"))
            return reject(417, "Only the expectation 100-continue is served.");
        head.expectContinue = true;
    }

    auto connection = head.field("Connection");
    // "close" wins when both tokens are listed. Without either, HTTP/1.1 keeps the connection and
    // HTTP/1.0 ends it.
    if (connection && hasToken(*connection, "close")) head.keepAlive = false;
    else if (connection && hasToken(*connection, "keep-alive")) head.keepAlive = true;
    else head.keepAlive = head.version == 11;
    return std::nullopt;
}

// headerBytes must be the header as received and nothing after it: the parsed fields no longer
// show a fold, and a body line that begins with a blank would be taken for one.
RequestHead headFromParsed(const http::request_header<>& h, std::string_view headerBytes) {
    RequestHead head;
    head.foldedField = headerBytes.find("\n ") != std::string_view::npos ||
                       headerBytes.find("\n\t") != std::string_view::npos;
    head.method = std::string(h.method_string());
    head.target = std::string(h.target());
    head.version = h.version();
    head.fields.reserve(static_cast<size_t>(std::distance(h.begin(), h.end())));
    for (const auto& f : h) head.fields.emplace_back(std::string(f.name_string()), std::string(f.value()));
    return head;
}

// The two limits set on the parser get their own statuses; every other parse error is a plain 400.
Rejection rejectionForParseError(const boost::beast::error_code& ec) {
    if (ec == http::error::header_limit) return reject(431, "The request header is too large.");
    if (ec == http::error::body_limit) return reject(413, "The request body is too large.");
    return reject(400, "The request is malformed.");
}

ReadResult readRequest(std::string_view bytes, const ReadLimits& limits) {
    ReadResult r;
    http::request_parser<http::string_body> parser;
    // The parser takes 32 bits: without the clamp a limit of 4294967296 would wrap to 0.
    parser.header_limit(std::uint32_t(std::min<size_t>(limits.headerBytes, UINT32_MAX)));
    parser.body_limit(limits.bodyBytes);
    parser.eager(false);  // stop after the header, so that it is checked before any body byte
    size_t used = 0;
    bool headChecked = false;
    for (;;) {
        boost::beast::error_code ec;
        size_t n = parser.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
        used += n;
        if (ec == http::error::need_more) {
            // The parser does not outlive this call, so a caller that gets more bytes passes the
            // request again from its first byte.
            if (n == 0 || used == bytes.size()) return r;  // NeedMore
            continue;
        }
        if (ec) {
            r.outcome = ReadResult::Rejected;
            r.rejection = rejectionForParseError(ec);
            return r;
        }
        // Runs once, in the round that completes the header. A request without a body may be done
        // in the same round, and is still checked before the loop ends.
        if (!headChecked && parser.is_header_done()) {
            headChecked = true;
            // Without eager reading the parser stops at the header's end.
            r.head = headFromParsed(parser.get().base(), bytes.substr(0, used));
            if (auto bad = checkHead(r.head, limits)) {
                r.outcome = ReadResult::Rejected;
                r.rejection = std::move(*bad);
                return r;
            }
            parser.eager(true);
        }
        if (parser.is_done()) break;
        if (n == 0 && used == bytes.size()) return r;
    }
    r.outcome = ReadResult::Complete;
    r.body = std::move(parser.get().body());
    // Bytes after this offset belong to a next, pipelined request. For NeedMore and Rejected it
    // stays 0.
    r.consumed = used;
    return r;
}

// errorPage builds its title from this, so a status missing here shows there as a bare number.
std::string_view reasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 417: return "Expectation Failed";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return "";
    }
}

}  // namespace quellon::webhost
