#pragma once
// One HTTP request as the host sees it after reading, and the checks every
// request passes before anything acts on it. readRequest is the whole reading
// and checking as a pure function of the bytes received, for tests and the
// fuzzer; the server reads asynchronously but ends in the same checkHead.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellon::webhost {

struct RequestHead {
    std::string method;       // as sent: "GET", "POST", …
    std::string target;       // the request-target as sent
    std::string path;         // target up to "?", still URL-encoded
    std::string decodedPath;  // path with %XX decoded
    std::string query;        // after the first "?", as sent
    unsigned version = 11;    // 10 or 11
    std::vector<std::pair<std::string, std::string>> fields;  // in the order sent
    bool keepAlive = false;
    bool expectContinue = false;
    std::optional<uint64_t> contentLength;
    bool chunked = false;
    // A field value went on over a further line (obs-fold). The parser joins
    // such lines, but a proxy in front may not, so the two would read
    // different requests.
    bool foldedField = false;

    // The values of every field of that name (case ignored), joined by sep.
    std::optional<std::string> field(std::string_view name, std::string_view sep = ", ") const;
    bool hasBody() const { return chunked || contentLength.value_or(0) > 0; }
};

struct ReadLimits {
    size_t headerBytes = 16 * 1024;
    uint64_t bodyBytes = 4 * 1024 * 1024;
};

struct Rejection {
    int status = 400;
    std::string reason;  // for the error page, plain text
};

// Fills what the parser leaves to us (path, query, keep-alive, body framing)
// from method, target, version and fields, then answers the first fault.
std::optional<Rejection> checkHead(RequestHead& head, const ReadLimits& limits);

// %XX decoding of a URL path; false for a broken escape or a decoded NUL.
bool decodeUrlPath(std::string_view raw, std::string& out);

struct ReadResult {
    enum Outcome { Complete, NeedMore, Rejected } outcome = NeedMore;
    RequestHead head;
    std::string body;
    Rejection rejection;
    size_t consumed = 0;  // bytes of the input that made up the request
};

ReadResult readRequest(std::string_view bytes, const ReadLimits& limits);

// The reason phrase the host uses for its own status lines ("" when unknown).
std::string_view reasonPhrase(int status);

// The fields that every answer carries, the host's own and an extension's, static files included:
// only a page of this site may frame it, so that another site cannot steer clicks on it.
inline constexpr std::pair<std::string_view, std::string_view> answerFields[] = {
    {"X-Frame-Options", "SAMEORIGIN"}, {"Content-Security-Policy", "frame-ancestors 'self'"}};

}  // namespace quellon::webhost
