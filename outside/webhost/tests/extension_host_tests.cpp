/*
 * Runs a real extension library through the host's call path and checks what a client would
 * receive. The echo tests share one loaded library, give runExtension a made-up request head and
 * body, and let it write into an in-memory channel instead of a socket. They then compare the
 * recorded pieces with the returned outcome, above all whether the connection may stay open.
 * Header block parsing and server variables are tested by direct calls, without a library.
 */
#include <gtest/gtest.h>

#include <memory>

#include "outside/webhost/extension_host.h"

using namespace quellon::webhost;

namespace {

// Keeps each accepted send as an element of its own, so a test can count writes and look at their
// sizes. A refused send is not stored, so sends holds just what got through.
struct Recorder final : ResponseChannel {
    std::vector<std::string> sends;
    // With -1 the check is skipped. With 1, the first send is stored and the second finds size 1
    // and is refused; the size then stays 1, so the later ones are refused too.
    int failAfter = -1;  // sends that succeed before every later one fails
    int flushes = 0;
    // Equals sends.size() after the call only if nothing was sent after the last flush.
    size_t sendsAtFlush = 0;
    bool failFlush = false;
    bool send(std::string_view bytes) override {
        if (failAfter >= 0 && int(sends.size()) >= failAfter) return false;
        sends.emplace_back(bytes);
        return true;
    }
    bool flush() override {
        ++flushes;
        sendsAtFlush = sends.size();
        return !failFlush;
    }
};

// keepAlive follows the version, so a test of an HTTP/1.0 client that asks to stay connected must
// set it by hand.
RequestHead head(const std::string& method, const std::string& query, unsigned version = 11) {
    RequestHead h;
    h.method = method;
    h.path = "/ext.dll";
    h.decodedPath = h.path;
    h.query = query;
    h.target = h.path + (query.empty() ? "" : "?" + query);
    h.version = version;
    h.keepAlive = version == 11;
    // Cookie and X-Many come twice in different case: names must match regardless of case, and the
    // values must join, with "; " for cookies and ", " for the other.
    h.fields = {{"Host", "example.org:8080"}, {"Cookie", "a=1"}, {"User-Agent", "t"}, {"cookie", "b=2"},
                {"X-Many", "1"}, {"x-many", "2"}};
    return h;
}

// The library is shared by the suite's tests, so the echo's static counters carry over from one to
// the next, while googletest builds a new fixture, and so a fresh ctx, for each.
class EchoCall : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ext_ = Extension::load(ECHO_EXTENSION); }
    static void TearDownTestSuite() { ext_.reset(); }
    static std::shared_ptr<Extension> ext_;
    CallContext ctx;
};
std::shared_ptr<Extension> EchoCall::ext_;

}  // namespace

// The first argument is a fallback status line: it counts when the block starts straight with a
// field, and if it is empty too, "200 OK" is used. A bare "404" gets its standard phrase, while
// "299 " keeps its empty one. A lone CR or LF inside a value refuses the whole block, as otherwise
// one value could add a second field.
TEST(WebhostHeaderBlock, FirstLineBecomesTheStatusLine) {
    struct Case {
        const char* status;
        const char* block;
        bool ok;
        int code;
        const char* line;
        size_t lines;
    } cases[] = {
        {nullptr, "302 Moved Temporarily\r\nLocation: /x\r\n\r\n", true, 302, "302 Moved Temporarily", 1},
        {nullptr, "299 \r\nContent-Length: 3\r\n\r\n", true, 299, "299 ", 1},
        {nullptr, "404\r\n\r\n", true, 404, "404 Not Found", 0},
        {nullptr, "HTTP/1.1 201 Made\r\n\r\n", true, 201, "201 Made", 0},
        {nullptr, "Content-Type: text/plain\r\n\r\n", true, 200, "200 OK", 1},
        {"500 Oops", "Content-Type: text/plain\r\n\r\n", true, 500, "500 Oops", 1},
        {nullptr, "200 OK\r\nConnection: keep-alive\r\nX: y\r\n\r\n", true, 200, "200 OK", 1},
        {nullptr, "2000 OK\r\n\r\n", false, 0, "", 0},
        {nullptr, "099 Low\r\n\r\n", false, 0, "", 0},
        {nullptr, "200 OK\r\nSet-Cookie: a=1\nInjected: yes\r\n\r\n", false, 0, "", 0},
        {nullptr, "200 OK\r\nSet-Cookie: a=1\rInjected: yes\r\n\r\n", false, 0, "", 0},
        {nullptr, "200 OK\r\nSet-Cookie: \rInjected: yes\r\n\r\n", false, 0, "", 0},
        {nullptr, "200 OK\r\nSet-Cookie:\nInjected: yes", false, 0, "", 0},
        {nullptr, "200 OK\r\nno colon here\r\n\r\n", false, 0, "", 0},
        {nullptr, "200 OK\r\nX-Y_z~1!#$%&'*+.^`|9: v\r\n\r\n", true, 200, "200 OK", 1},  // every token character
        {nullptr, "200 OK\r\nX@Y: z\r\n\r\n", false, 0, "", 0},
        {nullptr, "200 OK\r\nX\xC3\xA9: z\r\n\r\n", false, 0, "", 0},
        {nullptr, "200 OK\r\nContent-Length: 12x\r\n\r\n", false, 0, "", 0},
        {nullptr, "200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", false, 0, "", 0},
    };
    for (const auto& c : cases) {
        auto b = parseHeaderBlock(c.status ? c.status : "", c.block);
        ASSERT_EQ(b.has_value(), c.ok) << c.block;
        // A refused row stops here, so its other expected values are not compared.
        if (!b) continue;
        EXPECT_EQ(b->status, c.code) << c.block;
        EXPECT_EQ(b->statusLine, c.line) << c.block;
        // Connection is not among the lines kept: the row with Connection and X expects 1.
        EXPECT_EQ(b->lines.size(), c.lines) << c.block;
    }
    // Bytes after the empty line come back as trailing. Only 2 of the 5 declared are here and the
    // block is still accepted, since more of the body can follow in later writes.
    auto b = parseHeaderBlock("", "200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nab");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->contentLength, 5u);
    EXPECT_TRUE(b->connectionClose);
    EXPECT_EQ(b->trailing, "ab");
}

TEST(WebhostServerVariables, AnswerFromRequestAndConnection) {
    CallContext ctx;
    ctx.remoteAddress = "10.0.0.9";
    ctx.remotePort = 5555;
    ctx.localAddress = "127.0.0.1";
    ctx.localPort = 8080;
    ctx.scriptName = "/ext.dll";
    ctx.pathInfo = "/p";
    RequestHead h = head("POST", "a=1");
    // A client cannot forge what the host passes: its fields all become HTTP_ variables.
    h.fields.push_back({"Quellon-Call-Timeout-Ms", "1"});
    // Sent while the debug page is still off in ctx, so the row expecting "0" would see "1" if the
    // client's field got through.
    h.fields.push_back({"QUELLON_ALLOW_DEBUG", "1"});
    ctx.callTimeout = std::chrono::milliseconds(2500);
    ctx.callsPerApplication = 12;
    // nullopt stands for a variable the host does not have, which differs from one without a
    // value: CONTENT_TYPE is "" because the request has no such field.
    struct Case {
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {"REQUEST_METHOD", "POST"},
        {"query_string", "a=1"},
        {"URL", "/ext.dll"},
        {"SCRIPT_NAME", "/ext.dll"},
        {"PATH_INFO", "/p"},
        {"CONTENT_LENGTH", "42"},
        {"CONTENT_TYPE", ""},
        {"SERVER_PROTOCOL", "HTTP/1.1"},
        {"SERVER_NAME", "example.org"},
        {"SERVER_PORT", "8080"},
        {"REMOTE_ADDR", "10.0.0.9"},
        {"REMOTE_HOST", "10.0.0.9"},
        {"HTTP_HOST", "example.org:8080"},
        {"HTTP_COOKIE", "a=1; b=2"},
        {"HTTP_X_MANY", "1, 2"},
        {"HTTP_USER_AGENT", "t"},
        {"http_User_agent", "t"},
        {"HTTP_REFERER", std::nullopt},
        {"HTTP_", std::nullopt},
        {"QUELLON_ALLOW_DEBUG", "0"},
        {"QUELLON_CALL_TIMEOUT_MS", "2500"},
        {"quellon_call_timeout_ms", "2500"},
        {"HTTP_QUELLON_CALL_TIMEOUT_MS", "1"},
        {"QUELLON_CALLS_PER_APPLICATION", "12"},
        {"NO_SUCH_THING", std::nullopt},
    };
    // 42 is the body size given by the caller; CONTENT_LENGTH must come from it, as h has no such
    // field.
    for (const auto& c : cases) EXPECT_EQ(serverVariable(c.name, h, 42, ctx), c.value) << c.name;
    // The 31 characters are the first line (26), its newline and the HTTP that starts the next
    // line.
    EXPECT_EQ(serverVariable("ALL_HTTP", h, 0, ctx).value().substr(0, 31), "HTTP_HOST:example.org:8080\nHTTP");
    ctx.allowDebugPage = true;
    EXPECT_EQ(serverVariable("QUELLON_ALLOW_DEBUG", h, 0, ctx), "1");
    EXPECT_EQ(serverVariable("QUELLON_CALL_TIMEOUT_MS", h, 0, CallContext{}), "30000");
}

TEST_F(EchoCall, HeaderBlockGoesOutAsStatusLineAndFieldsThenBodyInWrites) {
    Recorder out;
    std::string body(12000, 'x');
    RequestHead h = head("POST", "chunk=5000");
    auto outcome = runExtension(*ext_, h, body, ctx, out);
    EXPECT_EQ(outcome.procResult, uint32_t(HSE_STATUS_SUCCESS));
    EXPECT_TRUE(outcome.keepAlive);
    EXPECT_EQ(outcome.status, 200);
    // The echoed text is the 12000 body bytes plus some lines about the request, so chunks of 5000
    // make three writes: 5000, 5000 and the rest. The header makes it four.
    ASSERT_GE(out.sends.size(), 4u);
    size_t total = 0;
    for (size_t i = 1; i < out.sends.size(); ++i) {
        EXPECT_LE(out.sends[i].size(), 5000u);
        total += out.sends[i].size();
    }
    // The length is summed from what went out, so a lost or doubled write shows up here too. The
    // two framing fields come from the host, after the extension's own.
    EXPECT_EQ(out.sends[0], "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) +
                                "\r\nContent-Type: text/plain\r\nX-Echo: 1\r\nX-Frame-Options: SAMEORIGIN\r\n"
                                "Content-Security-Policy: frame-ancestors 'self'\r\n\r\n");
}

TEST_F(EchoCall, WhatIsHeldBackIsFlushedOnceAtTheEndAndAFailedFlushEndsTheConnection) {
    // Three ways to end: a header with many small writes, a body without a header block, and a
    // failed call that wrote nothing.
    for (const char* query : {"chunk=10", "mode=noheader", "mode=error"}) {
        Recorder out;
        runExtension(*ext_, head("GET", query), "", ctx, out);
        EXPECT_EQ(out.flushes, 1) << query;
        EXPECT_EQ(out.sendsAtFlush, out.sends.size()) << query << ": nothing may follow the flush";
    }
    // Every send succeeds here and just the flush fails. Bytes held back may then be lost, so the
    // connection cannot carry another response.
    Recorder broken;
    broken.failFlush = true;
    auto outcome = runExtension(*ext_, head("GET", "chunk=10"), "", ctx, broken);
    EXPECT_FALSE(outcome.keepAlive);
}

TEST_F(EchoCall, HttpTenClientsAreToldAboutKeepAlive) {
    Recorder out;
    RequestHead h = head("GET", "");
    h.version = 10;
    h.keepAlive = true;
    runExtension(*ext_, h, "", ctx, out);
    ASSERT_FALSE(out.sends.empty());
    // The empty line is part of the search text, so the field must be the last one in the header.
    EXPECT_NE(out.sends[0].find("\r\nConnection: keep-alive\r\n\r\n"), std::string::npos) << out.sends[0];
}

// A client finds the end of a body by its length or by the close of the connection. mode=short
// declares 10 bytes more than it writes, so on an open connection the client would take the next
// response for them. mode=noheader declares no length, so the close is the end mark.
TEST_F(EchoCall, ResponsesThatCannotBeFramedEndTheConnection) {
    struct Case {
        const char* query;
        int status;
        const char* headerPiece;  // nullptr: the header was already out when the fault showed
    } cases[] = {
        {"mode=short", 200, nullptr},  // declared more than it wrote
        {"mode=noheader", 200, "Content-Type: text/html\r\nCache-Control: no-store\r\nX-Frame-Options: SAMEORIGIN\r\n"
                               "Content-Security-Policy: frame-ancestors 'self'\r\nConnection: close\r\n"},
        {"mode=error", 500, "Connection: close\r\n"},
    };
    for (const auto& c : cases) {
        Recorder out;
        auto outcome = runExtension(*ext_, head("GET", c.query), "", ctx, out);
        EXPECT_FALSE(outcome.keepAlive) << c.query;
        EXPECT_EQ(outcome.status, c.status) << c.query;
        ASSERT_FALSE(out.sends.empty()) << c.query;
        if (c.headerPiece) {
            EXPECT_NE(out.sends[0].find(c.headerPiece), std::string::npos) << c.query << ": " << out.sends[0];
        }
    }
}

TEST_F(EchoCall, HeadSendsNoBodyAndAFailedWriteEndsTheCall) {
    Recorder head_out;
    auto outcome = runExtension(*ext_, head("HEAD", ""), "", ctx, head_out);
    EXPECT_EQ(head_out.sends.size(), 1u) << "header only";
    // The echo writes its text for HEAD as for GET. The host drops it, and that must not count as
    // a body shorter than declared.
    EXPECT_TRUE(outcome.keepAlive);

    Recorder broken;
    broken.failAfter = 1;  // the client went away after the header
    outcome = runExtension(*ext_, head("GET", "chunk=10"), "", ctx, broken);
    EXPECT_FALSE(outcome.keepAlive);
    // Refused sends are not recorded, so 1 means the header went out and none of the 10-byte
    // chunks did.
    EXPECT_EQ(broken.sends.size(), 1u);
}

TEST(WebhostExtension, LoadFailuresSayWhy) {
    // FAIL returns from the test, so the checks after the catch run only when load has thrown.
    try {
        Extension::load("/nonexistent/libnothing.so");
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot load /nonexistent/libnothing.so"), std::string::npos);
    }
    // This test does not use the fixture, so it loads the library itself. The values checked are
    // those the echo sets in GetExtensionVersion.
    auto ext = Extension::load(ECHO_EXTENSION);
    EXPECT_EQ(ext->description(), "Echo test extension");
    EXPECT_EQ(ext->version(), HSE_MAKE_VERSION(4, 0));
}
