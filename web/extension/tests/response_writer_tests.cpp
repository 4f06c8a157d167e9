/*
 * Checks how a page, handed over as an array of eight elements, becomes HTTP header lines, body
 * bytes and cookie lines, and which requests count as acting or as coming from another site. Most
 * tests call the formatting functions directly on arrays built by the two helpers below. The tests
 * of WriteResponse go through a fake host instead and compare the sizes and bytes it recorded. The
 * cookie test replaces the clock that the formatting reads, so it has to set it back before it
 * ends.
 */
#include <gtest/gtest.h>

#include "platform/automation/convert.h"
#include "platform/os/clock.h"
#include "lib/acting_request.h"
#include "web/extension/cross_site.h"
#include "web/extension/extension_error.h"
#include "web/extension/response_writer.h"
#include "web/extension/tests/fake_host.h"

using quellon::SafeArray;
using quellon::Variant;

namespace {
// The elements run from 0 to 7, and only content, cookies and status are set here. The others stay
// empty, so the formatter's defaults show; a test that needs an encoding (1), binary content (3),
// a type (4) or a version (5) sets it on the array afterwards.
Variant response(Variant content, Variant status = Variant(), Variant cookies = Variant()) {
    SafeArray a = SafeArray::vector(0, 7);
    a.at(0) = content;
    a.at(6) = cookies;
    a.at(7) = status;
    return Variant(std::move(a));
}
// The position alone tells the formatter what an element means, so the order has to stay: domain,
// expires, name, path, secure, value.
Variant cookie(std::string name, std::string value, Variant expires = Variant(), std::string domain = "", std::string path = "",
               bool secure = false) {
    return quellon::makeArray({domain, expires, name, path, secure, value});
}
// The two texts go out as the AppKey and SID cookies. The two booleans add the Debug and
// StressTool cookies, and a fifth member, left out here, adds Secure to both of the first cookies.
const ResponseFlags shop{"shop", "", false, false};
}  // namespace

TEST(ResponseWriter, StatusLineAndContentHeaders) {
    std::string header;
    int32_t status = 0;
    // The length is 3 for the two letters of "ab", because the body carries a zero byte after its
    // text and Content-Length has to count it. The status was left empty and must come out as 200.
    ASSERT_EQ(FormatResponseHeader(response("ab"), header, 3, shop, status), quellon::S_OK);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(header,
              "200 OK\r\nContent-Length: 3\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n"
              "Set-Cookie: AppKey=shop; Path=/; HttpOnly; SameSite=Lax\r\nSet-Cookie: SID=; Path=/; HttpOnly; SameSite=Lax\r\n\r\n");
    // 299 has no reason phrase, yet the space after the number must stay, as the syntax of a
    // status line asks for it.
    ASSERT_EQ(FormatResponseHeader(response("x", 299), header, 2, ResponseFlags{"a", "s", true, true}, status), quellon::S_OK);
    EXPECT_EQ(header.substr(0, 6), "299 \r\n");
    EXPECT_NE(header.find("Set-Cookie: Debug=1; Path=/\r\nSet-Cookie: StressTool=1; Path=/\r\n\r\n"), std::string::npos);

    SafeArray a = response("x").array();
    a.at(1) = "gzip";
    a.at(4) = "text/plain";
    a.at(5) = "1.1";
    ASSERT_EQ(FormatResponseHeader(Variant(a), header, 2, shop, status), quellon::S_OK);
    EXPECT_NE(header.find("Content-Encoding: gzip\r\nContent-Type: text/plain\r\nContent-Version: 1.1\r\nCache-Control: no-store\r\n"),
              std::string::npos);
}

TEST(ResponseWriter, BodyBytes) {
    std::string body;
    ASSERT_EQ(ContentBytes(response("ab"), body), quellon::S_OK);
    // The length is given because a string made from the bare literal would end before the zero
    // byte.
    EXPECT_EQ(body, std::string("ab\0", 3));
    SafeArray a = response("ignored").array();
    // Bytes in element 3 win over the text in element 0 and get no zero byte after them: twelve go
    // in and twelve come out.
    a.at(3) = Variant(quellon::Bytes(12, 7));
    ASSERT_EQ(ContentBytes(Variant(a), body), quellon::S_OK);
    EXPECT_EQ(body, std::string(12, '\7'));
    EXPECT_EQ(ContentBytes(response(Variant()), body), quellon::E_INVALIDARG);
    // This array has eight elements too, but numbered from 1 to 8, and must be refused rather than
    // read one place off.
    EXPECT_EQ(ContentBytes(Variant(SafeArray::vector(1, 8)), body), quellon::E_INVALIDARG);
}

TEST(ResponseWriter, Cookies) {
    quellon::os::setClock([] { return quellon::os::Clock::from_time_t(1700000000); });
    // Dates count in days, so 1.0 / 24 is one hour and must give Max-Age=3600 below. The clock
    // stands still for this: a second passing between this line and the formatting would change
    // the number.
    double inAnHour = quellon::os::nowAsDate() + 1.0 / 24;
    // SID belongs to the writer of the response, so a page's cookie of that name gives no line,
    // here even in lower case.
    EXPECT_EQ(FormatCookie(cookie("sid", "x")), "");
    // No expiry (the date zero, in the past): kept while the browser runs.
    EXPECT_EQ(FormatCookie(cookie("lang", "cs")), "Set-Cookie: lang=cs; HttpOnly; SameSite=Lax\r\n");
    EXPECT_EQ(FormatCookie(cookie("lang", "cs", quellon::Date{inAnHour}, "example.org", "/app", true)),
              "Set-Cookie: lang=cs; Domain=example.org; Max-Age=3600; Path=/app; HttpOnly; SameSite=Lax; Secure\r\n");
    // The second argument asks for Secure although the cookie's own flag is false.
    EXPECT_EQ(FormatCookie(cookie("lang", "cs"), true), "Set-Cookie: lang=cs; HttpOnly; SameSite=Lax; Secure\r\n");
    EXPECT_THROW(FormatCookie(quellon::makeArray({1, 2})), PlainError);
    // The page's cookies come first and the writer's own two last. The forged AppKey is dropped,
    // so the only AppKey line carries the value from the flags.
    std::string lines = WriteCookies(quellon::makeArray({cookie("a", "1"), cookie("AppKey", "forged")}), shop);
    EXPECT_EQ(lines, "Set-Cookie: a=1; HttpOnly; SameSite=Lax\r\nSet-Cookie: AppKey=shop; Path=/; HttpOnly; SameSite=Lax\r\n"
                     "Set-Cookie: SID=; Path=/; HttpOnly; SameSite=Lax\r\n");
    EXPECT_EQ(WriteCookies(Variant(), ResponseFlags{"shop", "AB", false, false, true}),
              "Set-Cookie: AppKey=shop; Path=/; HttpOnly; SameSite=Lax; Secure\r\n"
              "Set-Cookie: SID=AB; Path=/; HttpOnly; SameSite=Lax; Secure\r\n");
    quellon::os::setClock(nullptr);
}

TEST(ResponseWriter, BodyGoesOutInPiecesOfAtMost5000Bytes) {
    FakeHost host;
    // 11999 letters and the zero byte make 12000 bytes: two full pieces of 5000 and a rest of
    // 2000.
    WriteResponse(host.control(), response(std::string(11999, 'x')), shop);
    EXPECT_EQ(host.writes, (std::vector<size_t>{5000, 5000, 2000}));
    ASSERT_EQ(host.headers.size(), 1u);
    // The 36 characters are the status line (8), the whole length line (23) and the first 5 of the
    // next, so the end of the number 12000 is checked as well.
    EXPECT_EQ(host.headers[0].substr(0, 36), "200 OK\r\nContent-Length: 12000\r\nConte");
    EXPECT_EQ(host.ecb.httpStatus, 200u);
}

// The zero byte ends the last piece, or makes one of its own after a full
// piece; a page that needs mending goes out mended, with the same pieces.
TEST(ResponseWriter, PagesEndWithTheirZeroByteInTheirLastPiece) {
    struct Case {
        std::string page, sent;
        std::vector<size_t> writes;
    };
    // The byte 0xFF is replaced by one "?", so the length does not change: 6001 bytes and the zero
    // byte are sent as 5000 and 1002.
    std::string full(5000, 'x'), mended = std::string(6000, 'y') + "\xFF";
    for (const Case& c : {Case{"", std::string(1, '\0'), {1}},
                          Case{full, full + '\0', {5000, 1}},
                          Case{mended, std::string(6000, 'y') + "?" + '\0', {5000, 1002}}}) {
        FakeHost host;
        WriteResponse(host.control(), response(c.page), shop);
        EXPECT_EQ(host.writes, c.writes) << c.page.size();
        EXPECT_EQ(host.sent, c.sent) << c.page.size();
    }
}

TEST(CrossSite, ARequestActsWhenItCarriesABodyOrItsMethodChangesThings) {
    struct Case {
        const char* method;
        size_t bodyBytes;
        bool acts;
    };
    // An empty body leaves the decision to the method, and only GET and HEAD in capitals do not
    // act: "get" is taken for some other method. With a body, even GET acts.
    for (const Case& c : {Case{"GET", 0, false}, Case{"HEAD", 0, false}, Case{"GET", 12, true}, Case{"HEAD", 1, true},
                          Case{"POST", 0, true}, Case{"POST", 12, true}, Case{"PUT", 0, true}, Case{"get", 0, true}})
        EXPECT_EQ(ActingRequest(c.method, c.bodyBytes), c.acts) << c.method << " " << c.bodyBytes;
}

TEST(CrossSite, OnlyARequestFromAPageOfAnotherSiteCounts) {
    struct Case {
        const char *origin, *referer, *host;
        bool secure, crossSite;
    };
    for (const Case& c : {Case{"http://evil.example", "", "shop.example", false, true},
                          Case{"http://shop.example.evil.example", "", "shop.example", false, true},
                          Case{"http://shop.example:8081", "", "shop.example:8080", false, true},
                          Case{"null", "", "shop.example", false, true},
                          Case{"", "http://evil.example/page", "shop.example", false, true},
                          Case{"http://evil.example", "http://shop.example/", "shop.example", false, true},  // Origin decides
                          Case{"", "", "shop.example", false, false},  // a program, not a browser
                          Case{"http://SHOP.example", "", "shop.example", false, false},
                          Case{"https://shop.example", "", "shop.example:443", true, false},
                          Case{"HTTPS://shop.example:443", "", "shop.example", true, false},
                          Case{"http://shop.example:80", "", "shop.example", false, false},
                          Case{"", "http://shop.example:8080/quellon/qlscall.dll?AppKey=Shop", "shop.example:8080", false, false},
                          Case{"http://[::1]:8080", "", "[::1]:8080", false, false},
                          // The scheme is part of the site: the same host and port over the other one is another's.
                          Case{"https://shop.example:8080", "", "shop.example:8080", false, true},
                          Case{"https://shop.example", "", "shop.example", false, true},
                          Case{"", "https://shop.example/page", "shop.example", false, true},
                          Case{"http://shop.example", "", "shop.example", true, true},
                          Case{"ws://shop.example", "", "shop.example", false, true}})
        EXPECT_EQ(CrossSiteRequest(c.origin, c.referer, c.host, c.secure), c.crossSite)
            << c.origin << " " << c.referer << " " << c.host << " " << c.secure;
}
