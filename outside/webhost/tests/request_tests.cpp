/*
 * Tests request parsing, URL path decoding and the read deadline as plain functions, with no
 * socket and no waiting. readRequest() gets all bytes received so far and answers Complete,
 * NeedMore or Rejected with an HTTP status. Most tests are tables of cases that print their input
 * on failure, so a new rule usually needs only a new row.
 */
#include <gtest/gtest.h>

#include "outside/webhost/read_pace.h"
#include "outside/webhost/request.h"

using namespace quellon::webhost;

namespace {
// Small on purpose: the header of 600 letters below passes the 512 and gets 431, and a body of
// 1001 bytes passes the 1000 and gets 413.
ReadLimits limits() { return ReadLimits{512, 1000}; }
}  // namespace

TEST(WebhostRequest, ReadsAWholeRequest) {
    std::string raw =
        "POST /quellon/qlscall.dll/x%20y?AppKey=Demo&a=%41 HTTP/1.1\r\nHost: h\r\nCookie: a=1\r\n"
        "cookie: b=2\r\nContent-Length: 5\r\n\r\nhelloGET /next";
    ReadResult r = readRequest(raw, limits());
    ASSERT_EQ(r.outcome, ReadResult::Complete) << r.rejection.reason;
    EXPECT_EQ(r.head.method, "POST");
    // path keeps its escapes while decodedPath has %20 turned into a space. The query is left
    // encoded, so %41 does not become "A".
    EXPECT_EQ(r.head.path, "/quellon/qlscall.dll/x%20y");
    EXPECT_EQ(r.head.decodedPath, "/quellon/qlscall.dll/x y");
    EXPECT_EQ(r.head.query, "AppKey=Demo&a=%41");
    // Field names match in any case, and repeated fields are joined in order of arrival with the
    // given separator.
    EXPECT_EQ(r.head.field("COOKIE", "; "), "a=1; b=2");
    EXPECT_EQ(r.body, "hello");
    EXPECT_TRUE(r.head.keepAlive);
    EXPECT_EQ(r.consumed, raw.size() - std::string("GET /next").size()) << "a pipelined request stays unread";
}

// The chunks of 3 and 2 bytes join to 5. The chunk of size 0 and the blank line after it end the
// body.
TEST(WebhostRequest, ChunkedBodyIsDecoded) {
    ReadResult r = readRequest(
        "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", limits());
    ASSERT_EQ(r.outcome, ReadResult::Complete);
    EXPECT_TRUE(r.head.chunked);
    EXPECT_EQ(r.body, "abcde");
}

// Input cut off in the header, in a counted body (3 of 10 bytes) or in a chunk (2 of 3) must not
// be refused, because the rest may still arrive.
TEST(WebhostRequest, IncompleteInputAsksForMore) {
    for (const char* raw : {"", "GET / HTTP/1.1\r\nHost:", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabc",
                            "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab"})
        EXPECT_EQ(readRequest(raw, limits()).outcome, ReadResult::NeedMore) << raw;
}

TEST(WebhostRequest, KeepAliveFollowsVersionAndConnection) {
    // HTTP/1.1 keeps the connection unless told to close, HTTP/1.0 closes it unless asked to keep
    // it. Connection is a list compared without case, so "Upgrade, Close" closes. The 1.0 rows
    // also show that Host is required only from 1.1 on.
    struct Case {
        const char* raw;
        bool keepAlive;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: h\r\nConnection: Upgrade, Close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        ReadResult r = readRequest(c.raw, limits());
        ASSERT_EQ(r.outcome, ReadResult::Complete) << c.raw;
        EXPECT_EQ(r.head.keepAlive, c.keepAlive) << c.raw;
    }
}

TEST(WebhostRequest, RefusesWhatBreaksTheRules) {
    std::string bigHeader = "GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(600, 'a') + "\r\n\r\n";
    // The status tells kinds of refusal apart: 400 for malformed or ambiguous input, 501 for a
    // method or transfer coding that is not supported, 417 for an unknown expectation, 413 and 431
    // for size. Chunk size 3e9 is 1001, one byte over the body limit. A Content-Length too large
    // for 64 bits gets 400, not 413.
    struct Case {
        // A std::string rather than a char pointer, because one row contains a null byte that
        // would cut it short.
        std::string raw;
        int status;
    } cases[] = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n\r\n", 400},                                   // no Host
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"GET x HTTP/1.1\r\nHost: h\r\n\r\n", 400},                        // not an absolute path
        {"GET http://h/ HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET /a%zz HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET /a%00b HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET /a%4 HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", 400},
        {"GET /a/../b HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET /a/%2e%2e/b HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"GET /a/..%5cb HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        {"DELETE / HTTP/1.1\r\nHost: h\r\n\r\n", 501},
        {"GET / HTTP/1.1\r\nHost: h\r\nBad Name: x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\nHost: h\r\nExpect: magic\r\n\r\n", 417},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1001\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" + std::string(1001, 'x'), 413},
        {bigHeader, 431},
        // a field folded onto a further line, which a proxy in front may read otherwise
        {"GET / HTTP/1.1\r\nHost: h\r\nX-Note: a\r\n b\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding:\r\n\tchunked\r\n\r\n0\r\n\r\n", 400},
        {std::string("GET /\0 HTTP/1.1\r\n\r\n", 20), 400},
    };
    for (const auto& c : cases) {
        ReadResult r = readRequest(c.raw, limits());
        EXPECT_EQ(r.outcome, ReadResult::Rejected) << c.raw;
        EXPECT_EQ(r.rejection.status, c.status) << c.raw;
    }
}

// Decoding alone does not judge dot segments: "/%2e%2E/x" succeeds as "/../x", while readRequest()
// refuses such a path with 400. A "+" stays a plus, and an incomplete escape or an encoded null
// fails.
TEST(WebhostRequest, DecodesUrlPaths) {
    struct Case {
        const char* raw;
        bool ok;
        const char* decoded;
    } cases[] = {
        {"/a%20b", true, "/a b"},    {"/%2e%2E/x", true, "/../x"}, {"/a+b", true, "/a+b"},
        {"/%", false, ""},           {"/%4", false, ""},           {"/%g0", false, ""},
        {"/%00", false, ""},         {"/%C3%A9", true, "/\xC3\xA9"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(decodeUrlPath(c.raw, out), c.ok) << c.raw;
        // What out holds after a failure is left open.
        if (c.ok) {
            EXPECT_EQ(out, c.decoded) << c.raw;
        }
    }
}

// The expected deadline is the earlier of two: now plus the 10 s pause, and begun plus 10 s of
// grace plus received / minRate. With 30 bytes at 1000 a second, the second falls at 10.03 s,
// which 9 s after the start leaves 1030 ms. With 50000 bytes it falls at 60 s, so the pause
// decides.
TEST(WebhostRequest, ARequestMustKeepArrivingOnceBegun) {
    Limits limits;
    limits.readTimeout = std::chrono::seconds(10);
    limits.minReadRate = 1000;
    using std::chrono::milliseconds;
    // A made-up instant instead of the real clock, so that the results can be compared to the
    // exact millisecond.
    const auto begun = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    struct Case {
        const char* what;
        uint64_t minRate;
        uint64_t received;
        milliseconds since;  // now - begun
        milliseconds left;   // deadline - now
    } cases[] = {
        {"the first bytes: the pause, with the grace as good", 1000, 100, milliseconds(0), milliseconds(10000)},
        {"a byte at a time falls behind the rate", 1000, 30, milliseconds(9000), milliseconds(1030)},
        {"in pace: the pause bounds", 1000, 50000, milliseconds(20000), milliseconds(10000)},
        {"in pace but slowing: the rate bounds", 1000, 25000, milliseconds(30000), milliseconds(5000)},
        {"a fast start earns no long pause", 1000, 4000000, milliseconds(100), milliseconds(10000)},
        {"behind already: past due", 1000, 1000, milliseconds(15000), milliseconds(-4000)},
        {"no rate: only the pause", 0, 0, milliseconds(600000), milliseconds(10000)},
    };
    for (const auto& k : cases) {
        limits.minReadRate = k.minRate;
        const auto now = begun + k.since;
        // The difference is negative when the deadline has passed: 1000 bytes allow 11 s, and at
        // 15 s that gives -4000 ms.
        EXPECT_EQ(paceDeadline(limits, begun, k.received, now) - now, k.left) << k.what;
    }
}
