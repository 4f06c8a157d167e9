#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "outside/appserver/application_holder.h"
#include "platform/automation/factory.h"
#include "platform/rot/rot.h"
#include "platform/text/codepage.h"
#include "runtime/session/tests/session_fakes.h"
#include "web/extension/extension_error.h"
#include "web/extension/request_handler.h"
#include "web/extension/request_reader.h"
#include "web/extension/tests/fake_host.h"

using quellon::Ref;
using quellon::Variant;

namespace {

// The global objects of an application of test components.
const std::string testObjects =
    "[Objects]\nbegin\nname=Log;\nclass=Test.Log;\nend\nbegin\nname=Template;\nclass=Test.Templates;\nend\n"
    "begin\nname=Text;\nclass=Test.Texts;\nend\n[Session]\nSessionTimeout=20\n";

// The application server's holder registered in this process, over an
// application of test components whose login button is bLogin.
class Requests : public ::testing::Test {
protected:
    void SetUp() override {
        registerSessionClasses();
        for (const quellon::ClassInfo* c : {&FakeLog::staticClassInfo(), &FakeTemplates::staticClassInfo(), &FakeTexts::staticClassInfo()})
            quellon::registerClassObject(*c);
        holder = quellon::make<ApplicationHolder>();
        app = quellon::make<ServerApplication>("Demo", parseInitFile("LoginPostField=bLogin\n" + testObjects, "demo.ini"));
        holder->add(app);
        cookie = quellon::rot::registerObject("!{1CEE1DE3-FEC1-11D2-B6CB-0000E85A1BF3}", holder);
    }
    void TearDown() override {
        quellon::rot::revoke(cookie);
        app->shutDown();
    }
    // The SID of a new session of the loaded application.
    std::string newSession() {
        app->load();
        FakeHost first;
        first.query = "AppKey=Demo";
        HandleRequest(first.control());
        return sidCookie(first);
    }
    std::string headerOf(const FakeHost& h) { return h.headers.empty() ? std::string() : h.headers[0]; }
    // The application's log, which its sessions write to.
    FakeLog& log() { return *dynamic_cast<FakeLog*>(app->globalObject("Log").get()); }
    std::string sidCookie(const FakeHost& h) {
        std::string header = headerOf(h);
        size_t at = header.find("Set-Cookie: SID=");
        return at == std::string::npos ? "" : header.substr(at + 16, header.find(';', at) - at - 16);
    }

    PrivateRuntimeDir runtime{"qlisapi-rt"};
    Ref<ApplicationHolder> holder;
    Ref<ServerApplication> app;
    quellon::rot::Cookie cookie = 0;
};

}  // namespace

TEST_F(Requests, NewSessionThenAPostToIt) {
    app->load();
    FakeHost first;
    first.query = "AppKey=Demo";
    first.variables["URL"] = "/quellon/qlscall.dll";
    HandleRequest(first.control());
    std::string header = headerOf(first);
    EXPECT_EQ(header.substr(0, 8), "200 OK\r\n") << header;
    EXPECT_NE(header.find("Set-Cookie: AppKey=Demo; Path=/; HttpOnly; SameSite=Lax\r\n"), std::string::npos);
    std::string sid = sidCookie(first);
    EXPECT_EQ(sid.size(), 32u);
    EXPECT_NE(first.sent.find("{main.main}"), std::string::npos) << first.sent;
    EXPECT_EQ(first.sent.back(), '\0');

    FakeHost post;
    post.method = "POST";
    post.contentType = "application/x-www-form-urlencoded";
    post.body = "QAPFrameID=a%22b&x=1";
    post.firstChunk = 4;  // the rest comes through several reads
    post.variables["HTTP_COOKIE"] = "AppKey=Demo; SID=" + sid;
    HandleRequest(post.control());
    EXPECT_EQ(sidCookie(post), sid);
    EXPECT_NE(post.sent.find("value=\"a&quot;b\""), std::string::npos) << post.sent;
    EXPECT_EQ(app->sessionCount(), 1u);
}

TEST_F(Requests, ErrorPagesAndTheirEscaping) {
    struct Case {
        std::string query;
        bool allowDebug;
        std::string expect;
    };
    app->load();
    for (const Case& c : {Case{"AppKey=%3Cb%3E&Debug=1", true, "Cannot get Quellon Holder (AppKey='&lt;b&gt;').<br>(hr = 0x80040100, step = 500)"},
                          Case{"AppKey=%3Cb%3E&debug=1", false, "temporarily unavailable"},
                          Case{"AppKey=x&Debug=true", true, "temporarily unavailable"},
                          Case{"AppKey=x", true, "temporarily unavailable"}}) {
        FakeHost h;
        h.query = c.query;
        if (c.allowDebug) h.variables["QUELLON_ALLOW_DEBUG"] = "1";
        HandleRequest(h.control());
        EXPECT_NE(h.sent.find(c.expect), std::string::npos) << c.query << "\n" << h.sent;
        EXPECT_TRUE(h.headers.empty());
    }
    FakeHost stress;
    stress.query = "AppKey=x&StressTool=1";
    HandleRequest(stress.control());
    ASSERT_EQ(stress.headers.size(), 1u);
    EXPECT_EQ(stress.headers[0].rfind("500 Internal Server Error\r\nContent-Length: " + std::to_string(stress.sent.size()) + "\r\n", 0), 0u);
}

TEST(ErrorPages, OnlyTheValuesFilledInAreEscaped) {
    EXPECT_NE(ComErrorPage(E_NO_APPLICATION, "a'<b>", 500, "").find("Cannot get Quellon Holder (AppKey='a&#39;&lt;b&gt;')."),
              std::string::npos);
    EXPECT_NE(ComErrorPage(quellon::E_FAIL, "", 700, "<b>'s 100%").find("<small>&lt;b&gt;&#39;s 100%<br>(hr = 0x80004005, step = 700)"),
              std::string::npos);
}

TEST_F(Requests, InvalidUtf8AndNulBecomeReplacementCharacters) {
    struct Case {
        const char* what;
        std::string bytes, text;
    };
    const std::string R = "\xEF\xBF\xBD";
    auto percent = [](const std::string& bytes) {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char b : bytes) out += {'%', digits[b >> 4], digits[b & 15]};
        return out;
    };
    Ref<quellon::Object> session = quellon::createObject("QAp.QApSession");
    for (const Case& c : {Case{"lone continuation byte", "a\x80z", "a" + R + "z"}, Case{"truncated sequence", "a\xE2\x82z", "a" + R + "z"},
                          Case{"overlong form", "\xC0\xBCz", R + R + "z"}, Case{"surrogate", "\xED\xA0\x80", R + R + R},
                          Case{"NUL", std::string("a\0z", 3), "a" + R + "z"}, Case{"well-formed", "žluť €", "žluť €"}}) {
        FakeHost h;
        h.method = "POST";
        h.contentType = "application/x-www-form-urlencoded";
        h.query = "q=" + percent(c.bytes);
        h.body = "raw=" + c.bytes + "&enc=" + percent(c.bytes);
        if (c.bytes.find('\0') == std::string::npos) h.variables["HTTP_COOKIE"] = "c=" + c.bytes;  // a header cannot carry NUL
        RequestData data = ReadRequest(h.control());
        ReadContentFields(*session, &h.ecb, data);
        const quellon::SafeArray& a = data.request.array();
        auto field = [&](int element, const char* name) { return a.at(element).object()->call("getValueByKey", {name}); };
        EXPECT_EQ(a.at(0), Variant("raw=" + c.text + "&enc=" + percent(c.bytes))) << c.what;
        EXPECT_EQ(field(2, "raw"), Variant(c.text)) << c.what;
        EXPECT_EQ(field(2, "enc"), Variant(c.text)) << c.what;
        EXPECT_EQ(field(12, "q"), Variant(c.text)) << c.what;
        if (h.variables.count("HTTP_COOKIE")) {
            EXPECT_EQ(field(7, "c"), Variant(c.text)) << c.what;
            EXPECT_EQ(a.at(6), Variant("c=" + c.text)) << c.what;
        }
    }

    // Another code page converts as it always did: a zero byte ends the body text.
    std::string oem = quellon::text::oemCodePage(), ansi = quellon::text::ansiCodePage();
    quellon::text::setCodePages(oem, "ISO-8859-2");
    FakeHost h;
    h.method = "POST";
    h.contentType = "application/x-www-form-urlencoded";
    h.body = std::string("v=\xE9\0x", 5);
    RequestData data = ReadRequest(h.control());
    ReadContentFields(*session, &h.ecb, data);
    quellon::text::setCodePages(oem, ansi);
    EXPECT_EQ(data.request.array().at(0), Variant("v=é"));
}

// A new visitor has no cookie yet: the page reloads the address he asked for, whose query names the
// application, and only ever a path of this site.
TEST_F(Requests, LoadingApplicationGivesTheWaitingPageThatReloadsTheAddressAsked) {
    struct Case {
        std::string url, query, refresh;
    };
    for (const Case& c : {Case{"/quellon/qlscall.dll", "AppKey=Demo&x=1", "/quellon/qlscall.dll?AppKey=Demo&amp;x=1"},
                          Case{"/quellon/qlscall.dll\"><x", "AppKey=Demo", "/quellon/qlscall.dll&quot;&gt;&lt;x?AppKey=Demo"},
                          Case{"/quellon/qlscall.dll", "AppKey=Demo&a=\"><x", "/quellon/qlscall.dll?AppKey=Demo&amp;a=&quot;&gt;&lt;x"},
                          Case{"//evil.example/x", "AppKey=Demo", "/evil.example/x?AppKey=Demo"},
                          Case{"/\\evil.example/x", "AppKey=Demo", "/evil.example/x?AppKey=Demo"}}) {
        FakeHost h;
        h.query = c.query;
        h.variables["URL"] = c.url;
        HandleRequest(h.control());
        EXPECT_NE(h.sent.find("<meta http-equiv=\"refresh\" content=\"7, " + c.refresh + "\">"), std::string::npos)
            << c.url << " " << c.query << "\n" << h.sent;
    }
}

TEST_F(Requests, NoApplicationServerRunning) {
    quellon::rot::revoke(cookie);
    cookie = quellon::rot::registerObject("unrelated", holder);
    FakeHost h;
    h.query = "AppKey=Demo&Debug=1";
    h.variables["QUELLON_ALLOW_DEBUG"] = "1";
    HandleRequest(h.control());
    EXPECT_NE(h.sent.find("step = 400"), std::string::npos) << h.sent;
}

TEST_F(Requests, MultipartBodies) {
    Ref<quellon::Object> session = quellon::createObject("QAp.QApSession");
    std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nabc\r\n--XyZ\r\nContent-Disposition: form-data; "
        "name=\"f\"; filename=\"a.gif\"\r\nContent-Type: image/gif\r\n\r\nGIF89\r\n--XyZ--\r\n";
    std::string content;
    Variant fields;
    ASSERT_EQ(ReadMultipartBody(*session, body, content, fields), quellon::S_OK);
    EXPECT_EQ(content, "t=abc&f.Content-Type=image/gif");
    quellon::Object& t = *fields.object();
    EXPECT_EQ(t.call("getValueByKey", {"t"}), Variant("abc"));
    EXPECT_EQ(t.call("getValueByKey", {"f"}), Variant(quellon::Bytes{'G', 'I', 'F', '8', '9'}));
    EXPECT_EQ(t.call("getValueByKey", {"f.Content-Type"}), Variant("image/gif"));

    ASSERT_EQ(ReadMultipartBody(*session, "--XyZ\r\n--\r\n", content, fields), quellon::S_OK);
    EXPECT_EQ(content, "");
    EXPECT_EQ(fields.object()->call("count"), Variant(0));
    EXPECT_EQ(ReadMultipartBody(*session, "no line end", content, fields), quellon::E_FAIL);
    EXPECT_EQ(ReadMultipartBody(*session, "--XyZ\r\nname=\"t\"\r\n\r\nno delimiter", content, fields), quellon::E_FAIL);
}

TEST(AccessMode, FromSidAndStatus) {
    EXPECT_EQ(AccessForSession("", 2), 1);
    EXPECT_EQ(AccessForSession("s", 1), 2);
    EXPECT_EQ(AccessForSession("s", 2), 3);
    EXPECT_EQ(AccessForSession("s", 5), 1);
}

namespace {
// The application's login on a post: main.main renews the session's ID as a page controller does.
struct LoginOnPost {
    explicit LoginOnPost(bool loggedIn) {
        messageHooks["main.main"] = [this, loggedIn](TestComponent& c, int32_t id, quellon::Object&) {
            if (id != 40) return;  // PROCESS_FORM
            ++logins;
            Variant session = quellon::objectOf(c.globals).call("getValueByKey", {"session"});
            quellon::objectOf(session).call("renewSessionID", {loggedIn});
        };
    }
    ~LoginOnPost() { messageHooks.erase("main.main"); }
    int logins = 0;
};
}  // namespace

TEST_F(Requests, ALoginRenewsTheSessionIdInItsOwnAnswerAndTheIdBeforeReachesNothing) {
    app->load();
    FakeHost first;
    first.query = "AppKey=Demo";
    HandleRequest(first.control());
    const std::string before = sidCookie(first);
    ASSERT_EQ(before.size(), 32u);

    LoginOnPost login(true);
    FakeHost post;
    post.method = "POST";
    post.variables["HTTP_COOKIE"] = "AppKey=Demo; SID=" + before;
    HandleRequest(post.control());
    ASSERT_EQ(login.logins, 1);
    const std::string after = sidCookie(post);
    EXPECT_EQ(after.size(), 32u) << headerOf(post);
    EXPECT_NE(after, before);

    // The attacker who knew the ID before, by the query as a cookie-less client: moments after the
    // renewal, his post is asked again with no cookie and leaves no session; never the user's.
    FakeHost attacker;
    attacker.method = "POST";
    attacker.query = "AppKey=Demo&SID=" + before;
    HandleRequest(attacker.control());
    EXPECT_EQ(login.logins, 1);  // its post reached no form
    EXPECT_EQ(attacker.ecb.httpStatus, 303u);
    EXPECT_NE(sidCookie(attacker), after);
    EXPECT_NE(sidCookie(attacker), before);
    EXPECT_EQ(app->sessionCount(), 1u);

    messageHooks.erase("main.main");
    FakeHost again;
    again.method = "POST";
    again.variables["HTTP_COOKIE"] = "AppKey=Demo; SID=" + after;
    HandleRequest(again.control());
    EXPECT_EQ(sidCookie(again), after);  // no login, no new ID
    EXPECT_EQ(app->sessionCount(), 1u);
}

TEST_F(Requests, SessionCookiesAreHttpOnlyLaxAndSecureOverTlsAndNoAnswerIsKept) {
    app->load();
    for (bool tls : {false, true}) {
        FakeHost h;
        h.query = "AppKey=Demo";
        if (tls) h.variables["HTTPS"] = "on";
        HandleRequest(h.control());
        const std::string header = headerOf(h);
        const std::string attributes = tls ? "; Path=/; HttpOnly; SameSite=Lax; Secure\r\n" : "; Path=/; HttpOnly; SameSite=Lax\r\n";
        EXPECT_NE(header.find("Set-Cookie: AppKey=Demo" + attributes), std::string::npos) << header;
        EXPECT_NE(header.find("Set-Cookie: SID=" + sidCookie(h) + attributes), std::string::npos) << header;
        EXPECT_NE(header.find("\r\nCache-Control: no-store\r\n"), std::string::npos) << header;
    }
}

TEST_F(Requests, AFormFromAnotherSitesPageIsRefusedBeforeItReachesTheSessionWhateverItsMethod) {
    app->load();
    FakeHost first;
    first.query = "AppKey=Demo";
    HandleRequest(first.control());
    std::string sid = sidCookie(first);
    LoginOnPost login(true);
    struct Case {
        const char *method, *body, *origin, *referer;
        bool refused;
    };
    for (const Case& c : {Case{"POST", "", "http://evil.example", "", true}, Case{"POST", "", "null", "", true},
                          Case{"POST", "", "", "http://evil.example/shop.html", true},
                          // A form's body acts whatever the method: a GET that carries one is checked as its POST.
                          Case{"GET", "bOrder=Order", "http://evil.example", "", true},
                          Case{"GET", "bOrder=Order", "", "http://evil.example/shop.html", true},
                          Case{"POST", "", "http://127.0.0.1:8080", "", false},
                          Case{"POST", "", "", "http://127.0.0.1:8080/quellon/qlscall.dll", false},
                          Case{"POST", "", "", "", false}, Case{"GET", "bOrder=Order", "http://127.0.0.1:8080", "", false},
                          // A link on another site's page, followed: it carries nothing that acts.
                          Case{"GET", "", "http://evil.example", "http://evil.example/shop.html", false}}) {
        FakeHost post;
        post.method = c.method;
        post.body = c.body;
        if (*c.body) post.contentType = "application/x-www-form-urlencoded";
        post.variables["HTTP_HOST"] = "127.0.0.1:8080";
        post.variables["HTTP_COOKIE"] = "AppKey=Demo; SID=" + sid;
        if (*c.origin) post.variables["HTTP_ORIGIN"] = c.origin;
        if (*c.referer) post.variables["HTTP_REFERER"] = c.referer;
        const int before = login.logins;
        HandleRequest(post.control());
        const std::string header = headerOf(post);
        EXPECT_EQ(login.logins, before + (c.refused ? 0 : 1)) << c.method << " " << c.origin << c.referer;
        if (!c.refused) {
            sid = sidCookie(post);  // the login renewed it
            continue;
        }
        EXPECT_EQ(header.rfind("403 Forbidden\r\n", 0), 0u) << header;
        EXPECT_NE(header.find("Cache-Control: no-store\r\n"), std::string::npos) << header;
        EXPECT_EQ(header.find("Set-Cookie"), std::string::npos) << header;
        EXPECT_NE(post.sent.find("came from a page of another site"), std::string::npos) << post.sent;
        EXPECT_EQ(post.ecb.httpStatus, 403u);
    }
}

TEST(PostedFields, AFieldLongerThanTheBoundIsFoundAsTheReaderWouldReadIt) {
    const std::string ten(10, 'v'), eleven(11, 'v');
    const std::string form = "application/x-www-form-urlencoded", multipart = "multipart/form-data; boundary=B";
    auto part = [](const std::string& name, const std::string& content, const std::string& type = "") {
        return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n" +
               (type.empty() ? "" : "Content-Type: " + type + "\r\n") + "\r\n" + content + "\r\n";
    };
    struct Case {
        std::string contentType, body;
        bool longer;
    } cases[] = {
        {form, "a=" + ten + "&b=" + ten, false},
        {form, "a=1&b=" + eleven + "&c=2", true},
        {form, eleven + "=1", true},                                 // a name counts as well
        {form, "a=" + std::string(9, '+') + "%41", false},           // 12 bytes as sent, 10 once decoded
        {form, "a=%41%41%41%41%41%41%41%41%41%41%41", true},         // 11 bytes once decoded
        {form, "a=\"" + ten + "&x\"", true},                         // a quoted item keeps its separator
        {"text/plain", "a" + eleven, true},                          // any body but multipart is a field list
        {multipart, part("t", ten) + part("u", ten) + "--B--\r\n", false},
        {multipart, part("t", "x") + part("f", eleven, "image/gif") + "--B--\r\n", false},  // a file is no field
        {multipart, part("f", eleven, "image/gif") + part("t", eleven) + "--B--\r\n", true},
        {multipart, part("t", eleven, "text/plain") + "--B--\r\n", true},
        {multipart, part("t", eleven), false},                      // no closing delimiter: the reader refuses it
    };
    for (const auto& k : cases)
        EXPECT_EQ(PostedFieldLonger(k.contentType, k.body, 10), k.longer) << k.contentType << ": " << k.body;
}

TEST_F(Requests, APostedFieldBeyondTheHostsBoundIsRefusedBeforeItReachesTheSession) {
    std::string sid = newSession();
    LoginOnPost login(true);
    struct Case {
        const char* bound;  // nullptr: the host says none
        size_t noteBytes;
        bool refused;
    } cases[] = {{"100", 100, false}, {"100", 101, true}, {nullptr, 64 * 1024, false}, {nullptr, 64 * 1024 + 1, true}};
    for (const auto& k : cases) {
        FakeHost post;
        post.method = "POST";
        post.contentType = "application/x-www-form-urlencoded";
        post.body = "name=Ann&note=" + std::string(k.noteBytes, 'n');
        post.variables["HTTP_COOKIE"] = "AppKey=Demo; SID=" + sid;
        if (k.bound) post.variables["QUELLON_MAX_FIELD_BYTES"] = k.bound;
        const int before = login.logins;
        HandleRequest(post.control());
        EXPECT_EQ(login.logins, before + (k.refused ? 0 : 1)) << k.noteBytes;
        const std::string header = headerOf(post);
        if (!k.refused) {
            EXPECT_EQ(header.rfind("303 See Other\r\n", 0), 0u) << header;  // to a GET of its page
            sid = sidCookie(post);  // the login renewed it
            continue;
        }
        EXPECT_EQ(header.rfind("413 Request Entity Too Large\r\n", 0), 0u) << header;
        EXPECT_EQ(header.find("Set-Cookie"), std::string::npos) << header;
        EXPECT_EQ(post.ecb.httpStatus, 413u);
        const std::string bound = k.bound ? k.bound : "65536";
        EXPECT_NE(post.sent.find("holds more than " + bound + " bytes"), std::string::npos) << post.sent;
    }
}

// A file part is no field: whatever its size, its bytes reach the components as the post's byte
// array, while a text part of the same size is refused.
TEST_F(Requests, AnUploadBeyondTheFieldBoundReachesTheApplicationAsItsBytes) {
    const std::string sid = newSession();
    quellon::Bytes got;
    int posts = 0;
    messageHooks["main.main"] = [&](TestComponent&, int32_t id, quellon::Object& mess) {
        if (id != 40) return;  // PROCESS_FORM
        ++posts;
        const Variant fields = quellon::objectOf(mess.get("data")).get("contentFields");
        got = quellon::objectOf(fields).call("getValueByKey", {"photo"}).bytes();
    };
    const std::string picture(200 * 1024, '\x89');
    auto post = [&](const std::string& type) {
        FakeHost h;
        h.method = "POST";
        h.contentType = "multipart/form-data; boundary=B";
        h.body = "--B\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"a.png\"\r\n" + type + "\r\n" + picture +
                 "\r\n--B--\r\n";
        h.variables["HTTP_COOKIE"] = "AppKey=Demo; SID=" + sid;
        HandleRequest(h.control());
        return headerOf(h).substr(0, 4);
    };
    EXPECT_EQ(post("Content-Type: image/png\r\n"), "200 ");
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(got, quellon::Bytes(picture.begin(), picture.end()));
    EXPECT_EQ(post(""), "413 ");  // no content type: a text part
    EXPECT_EQ(posts, 1);
    messageHooks.erase("main.main");
}

namespace {
// How many requests found the session of sid, as the application counts them.
int32_t requestsOf(ServerApplication& application, const std::string& sid) {
    const Variant list = application.getSessionsList();
    const quellon::SafeArray& rows = list.array();
    for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r)
        if (rows.at(r, 0).toText() == sid) return rows.at(r, 2).toI4();
    return -1;
}

// A form of the application of query, posted by a browser that holds the cookie of sid.
void fromBrowser(FakeHost& h, const std::string& query, const std::string& sid) {
    h.method = "POST";
    h.contentType = "application/x-www-form-urlencoded";
    h.query = query;
    h.variables["URL"] = "/quellon/qlscall.dll";
    h.variables["QUERY_STRING"] = query;
    h.variables["HTTP_COOKIE"] = query + "; SID=" + sid;
}
}  // namespace

// A post that found the session by the ID that a login of that session renews while the post waits
// behind it: the login's second click, or another tab's post. Only the application's login post is
// served once more (in a new session, where only the password logs anyone in); any other gets the
// 303 without a cookie, so that the login's cookie stays the browser's.
TEST_F(Requests, APostThatWaitedBehindALoginIsServedAgainOnlyWhenTheApplicationAsksForItsLoginPost) {
    Ref<ServerApplication> plain = quellon::make<ServerApplication>("Plain", parseInitFile(testObjects, "plain.ini"));
    holder->add(plain);
    struct ShutDown {
        ServerApplication& application;
        ~ShutDown() { application.shutDown(); }
    } shutDown{*plain};
    app->load();
    plain->load();
    struct Case {
        const char *what, *appKey, *body;
        bool servedAgain;
    };
    for (const Case& c : {Case{"the login's second click", "Demo", "loginName=ann&password=x&bLogin=Log+in", true},
                          Case{"another tab's search", "Demo", "searchText=x&bSearch=Search", false},
                          Case{"a login of an application that asks nothing", "Plain", "loginName=ann&password=x&bLogin=Log+in", false}}) {
        ServerApplication& application = std::string(c.appKey) == "Demo" ? *app : *plain;
        const std::string query = std::string("AppKey=") + c.appKey;
        FakeHost opened;
        opened.query = query;
        HandleRequest(opened.control());
        const std::string before = sidCookie(opened);
        ASSERT_EQ(before.size(), 32u) << c.what;

        FakeHost login, waiting;
        for (FakeHost* h : {&login, &waiting}) fromBrowser(*h, query, before);
        login.body = "loginName=ann&password=Secret&bLogin=Log+in";
        waiting.body = c.body;
        std::thread behind;
        std::atomic<int> logins = 0;
        messageHooks["main.main"] = [&](TestComponent& component, int32_t id, quellon::Object&) {
            if (id != 40 || logins++ > 0) return;  // PROCESS_FORM of the first post
            const int32_t found = requestsOf(application, before);
            behind = std::thread([&] { HandleRequest(waiting.control()); });
            // The application counts the post once it has found the session; it then waits for this one.
            for (int i = 0; i < 5000 && requestsOf(application, before) == found; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Variant session = quellon::objectOf(component.globals).call("getValueByKey", {"session"});
            quellon::objectOf(session).call("renewSessionID", {true});
        };
        const size_t sessions = application.sessionCount();
        HandleRequest(login.control());
        if (behind.joinable()) behind.join();
        messageHooks.erase("main.main");
        ASSERT_EQ(logins, 1) << c.what;
        const std::string after = sidCookie(login);
        ASSERT_EQ(after.size(), 32u) << c.what << "\n" << headerOf(login);
        ASSERT_NE(after, before) << c.what;

        const std::string header = headerOf(waiting);
        if (c.servedAgain) {
            EXPECT_EQ(header.rfind("200 OK\r\n", 0), 0u) << c.what << "\n" << header;
            const std::string own = sidCookie(waiting);
            EXPECT_EQ(own.size(), 32u) << c.what;
            EXPECT_NE(own, before) << c.what;
            EXPECT_NE(own, after) << c.what;
            EXPECT_EQ(application.sessionCount(), sessions + 1) << c.what;
        } else {
            EXPECT_EQ(header.rfind("303 See Other\r\nLocation: /quellon/qlscall.dll?" + query + "\r\n", 0), 0u)
                << c.what << "\n" << header;
            EXPECT_EQ(header.find("Set-Cookie"), std::string::npos) << c.what << "\n" << header;
            EXPECT_EQ(waiting.ecb.httpStatus, 303u) << c.what;
            EXPECT_TRUE(waiting.sent.empty()) << c.what;
            EXPECT_EQ(application.sessionCount(), sessions) << c.what;
        }
        // The login's cookie names its session still.
        FakeHost next;
        next.query = query;
        next.variables["HTTP_COOKIE"] = query + "; SID=" + after;
        HandleRequest(next.control());
        EXPECT_EQ(sidCookie(next), after) << c.what;
    }
}

// A request under the ID that a login renewed, sent before its browser had the login's answer but at
// the server after it (another tab's post): the server knows that ID no more. Another tab's post is
// asked again without a cookie and leaves no session behind, also when it comes between the logout
// and the login of a login post that logs the earlier user out first. The login's second click is
// served in a new session, and so is a GET: its browser may never get the login's answer, and asked
// again it would come by that ID again; but the GET's answer carries no cookie, so a reload in another
// tab leaves the login's cookie the browser's, and its session ends with it.
TEST_F(Requests, APostUnderAnIdALoginRenewedIsAskedAgainAfterTheLoginsAnswerToo) {
    app->load();
    struct Case {
        const char *what, *method, *body;
        bool betweenRenewals, askedAgain, ownCookie;
    };
    for (const Case& c :
         {Case{"another tab's search", "POST", "searchText=x&bSearch=Search", false, true, false},
          Case{"another tab's search amid the login", "POST", "searchText=x&bSearch=Search", true, true, false},
          Case{"the login's second click", "POST", "loginName=ann&password=x&bLogin=Log+in", false, false, true},
          Case{"a page asked for", "GET", "", false, false, false}}) {
        const std::string query = "AppKey=Demo";
        log().clear();
        FakeHost opened;
        opened.query = query;
        HandleRequest(opened.control());
        const std::string before = sidCookie(opened);
        ASSERT_EQ(before.size(), 32u) << c.what;
        FakeHost login, late;
        for (FakeHost* h : {&login, &late}) fromBrowser(*h, query, before);
        late.method = c.method;
        late.body = c.body;
        int posts = 0;
        std::thread amid;
        bool metAmid = false;
        messageHooks["main.main"] = [&](TestComponent& component, int32_t id, quellon::Object&) {
            if (id != 40 || posts++ > 0) return;  // PROCESS_FORM: the first post logs ann in
            Variant session = quellon::objectOf(component.globals).call("getValueByKey", {"session"});
            quellon::objectOf(session).call("renewSessionID", {false});
            if (c.betweenRenewals) {
                // The other tab's post meets the ID between the two renewals: its session says so in the
                // log as it meets it, then waits for the login's answer.
                amid = std::thread([&] { HandleRequest(late.control()); });
                for (int i = 0; i < 5000 && !(metAmid = log().contains("The session ID was renewed.")); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            quellon::objectOf(session).call("renewSessionID", {true, "ann"});
        };
        const size_t sessions = app->sessionCount();
        login.body = "loginName=ann&password=Secret&bLogin=Log+in";
        HandleRequest(login.control());
        if (amid.joinable()) amid.join();
        if (c.betweenRenewals) {
            EXPECT_TRUE(metAmid) << c.what;
        }
        const std::string after = sidCookie(login);
        ASSERT_EQ(after.size(), 32u) << c.what << "\n" << headerOf(login);
        ASSERT_NE(after, before) << c.what;

        if (!c.betweenRenewals) HandleRequest(late.control());
        // Asked again only once the login's answer, which carries the new ID, is out.
        if (c.askedAgain) {
            EXPECT_GT(late.headerSentAs, login.headerSentAs) << c.what;
        }
        messageHooks.erase("main.main");
        const std::string header = headerOf(late);
        if (c.askedAgain) {
            EXPECT_EQ(header.rfind("303 See Other\r\nLocation: /quellon/qlscall.dll?" + query + "\r\n", 0), 0u)
                << c.what << "\n" << header;
            EXPECT_EQ(header.find("Set-Cookie"), std::string::npos) << c.what << "\n" << header;
            EXPECT_TRUE(late.sent.empty()) << c.what;
            EXPECT_EQ(posts, 1) << c.what << ": it reached no form";
            EXPECT_EQ(app->sessionCount(), sessions) << c.what << ": the session made for it ended";
        } else if (c.ownCookie) {
            EXPECT_EQ(header.rfind("200 OK\r\n", 0), 0u) << c.what << "\n" << header;
            const std::string own = sidCookie(late);
            EXPECT_EQ(own.size(), 32u) << c.what;
            EXPECT_NE(own, before) << c.what;
            EXPECT_NE(own, after) << c.what;
        } else {
            EXPECT_EQ(header.rfind("200 OK\r\n", 0), 0u) << c.what << "\n" << header;
            EXPECT_FALSE(late.sent.empty()) << c.what << ": the page is served";
            EXPECT_EQ(header.find("Set-Cookie"), std::string::npos) << c.what << "\n" << header;
            EXPECT_EQ(app->sessionCount(), sessions) << c.what << ": the session made for it ended";
        }
        // The login's cookie names its session still.
        FakeHost next;
        next.query = query;
        next.variables["HTTP_COOKIE"] = query + "; SID=" + after;
        HandleRequest(next.control());
        EXPECT_EQ(sidCookie(next), after) << c.what;
    }
}

// A post that renewed the session's ID is answered with a 303 to a GET of the address it went to, marked,
// carrying the new ID's cookie: no post stays in the browser's history. The GET with the mark gets the
// page that the post drew, once, without reaching the session's components; another tab's request in
// between neither takes that page nor makes it go, and a reload of the marked address later draws the
// page of now.
TEST_F(Requests, APostThatRenewedTheIdIsAnsweredWithAGetOfThePageItDrewOnce) {
    const std::string before = newSession();
    int drawn = 0, renewals = 0;
    messageHooks["main.main"] = [&](TestComponent& c, int32_t id, quellon::Object&) {
        if (id == 10) ++drawn;  // REQUEST_BEGIN
        if (id != 40 || renewals++ > 0) return;
        Variant session = quellon::objectOf(c.globals).call("getValueByKey", {"session"});
        quellon::objectOf(session).call("renewSessionID", {true});
    };
    FakeHost login;
    fromBrowser(login, "AppKey=Demo", before);
    login.body = "loginName=ann&password=Secret&bLogin=Log+in";
    HandleRequest(login.control());
    const std::string after = sidCookie(login), header = headerOf(login);
    ASSERT_EQ(after.size(), 32u) << header;
    const std::string seeOther = "303 See Other\r\nLocation: /quellon/qlscall.dll?AppKey=Demo&Answer=";
    ASSERT_EQ(header.rfind(seeOther, 0), 0u) << header;
    EXPECT_TRUE(login.sent.empty()) << login.sent;
    const std::string query = header.substr(header.find('?') + 1, header.find("\r\n", seeOther.size()) - header.find('?') - 1);
    ASSERT_EQ(query.size(), std::string("AppKey=Demo&Answer=").size() + 16) << query;

    auto get = [&](const std::string& q) {
        auto h = std::make_unique<FakeHost>();
        h->query = q;
        h->variables["URL"] = "/quellon/qlscall.dll";
        h->variables["QUERY_STRING"] = q;
        h->variables["HTTP_COOKIE"] = "AppKey=Demo; SID=" + after;
        HandleRequest(h->control());
        return h;
    };
    const int byLogin = drawn;
    get("AppKey=Demo");  // another tab's reload meanwhile
    EXPECT_EQ(drawn, byLogin + 1);
    const auto followed = get(query);
    EXPECT_EQ(drawn, byLogin + 1) << "the page the login drew, not drawn again";
    EXPECT_EQ(headerOf(*followed).rfind("200 OK\r\n", 0), 0u) << headerOf(*followed);
    EXPECT_NE(followed->sent.find("{main.main}"), std::string::npos) << followed->sent;
    EXPECT_EQ(sidCookie(*followed), after);
    get(query);  // a reload of that address
    EXPECT_EQ(drawn, byLogin + 2) << "drawn as it is now";
    messageHooks.erase("main.main");
}

// On a full table, a client that made sessions lately takes room only from his own: while his one session
// is still answering, his next new session waits, answered 503 with Retry-After; once it is idle, it
// makes room.
TEST_F(Requests, AClientWaitingForRoomOfHisOwnIsAnswered503WithRetryAfter) {
    Ref<ServerApplication> full =
        quellon::make<ServerApplication>("Full", parseInitFile(testObjects + "MaxSessionCount=1\n", "full.ini"));
    holder->add(full);
    struct ShutDown {
        ServerApplication& application;
        ~ShutDown() { application.shutDown(); }
    } shutDown{*full};
    full->load();
    auto fresh = [] {
        auto h = std::make_unique<FakeHost>();
        h->query = "AppKey=Full";
        h->variables["REMOTE_ADDR"] = "10.1.1.1";
        HandleRequest(h->control());
        return h;
    };
    const auto first = fresh();
    ASSERT_EQ(sidCookie(*first).size(), 32u) << headerOf(*first);
    // A request of his under way holds that session.
    quellon::SafeArray request = quellon::SafeArray::vector(0, 28);
    request.at(23) = "10.1.1.1";
    Variant sid = sidCookie(*first), answering(std::move(request));
    ASSERT_EQ(full->call("GetSession", {Variant::byRef(sid), Variant::byRef(answering)}).toI4(), ServerApplication::statusExisting);
    const auto waiting = fresh();
    EXPECT_EQ(headerOf(*waiting).rfind("503 Service Unavailable\r\n", 0), 0u) << headerOf(*waiting);
    EXPECT_NE(headerOf(*waiting).find("\r\nRetry-After: 1\r\n"), std::string::npos) << headerOf(*waiting);
    EXPECT_EQ(headerOf(*waiting).find("Set-Cookie"), std::string::npos);
    answering = Variant();
    const auto next = fresh();
    EXPECT_EQ(headerOf(*next).rfind("200 OK\r\n", 0), 0u) << headerOf(*next);
    EXPECT_EQ(full->sessionCount(), 1u);
}
