/*
 * Checks the demo's pages over HTTP: each test starts its own DemoServers, talks to its port with
 * an HttpClient and looks for fixed pieces of HTML in the answers. firstPage comes before the
 * checks that need a loaded application, as until then the server answers with a waiting page. A
 * session lives in the cookies: the first page sets them, cookiesOf turns them into the jar, and
 * later posts under that jar see the values posted before.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"

namespace {


// The first page of a new session, once the application has loaded.
HttpResponse firstPage(HttpClient& c, const std::string& query = "?AppKey=Demo") {
    // 100 tries 100 ms apart give about 10 s besides the requests' own time. The tries send no
    // cookie, so the session to use is that of the page returned.
    for (int i = 0; i < 100; ++i) {
        HttpResponse r = c.get(app + query);
        if (r.body.find("Wait please, loading data") == std::string::npos) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("the application did not finish loading");
}

std::string sidOf(const HttpResponse& r) {
    std::smatch m;
    std::string cookies = r.header("set-cookie");
    // The pattern needs a semicolon after the digits, so a SID with no attribute after it gives ""
    // just as a missing one does.
    return std::regex_search(cookies, m, std::regex("SID=([0-9A-F]*);")) ? m[1].str() : "";
}

}  // namespace

TEST(Pages, SessionFormAndLanguage) {
    DemoServers demo("pages");
    HttpClient c(demo.port());
    HttpResponse root = c.get("/");
    // get follows no redirect, so the 302 and its Location can be checked themselves.
    EXPECT_EQ(root.status, 302);
    EXPECT_EQ(root.header("location"), "/quellon/static/start.html");
    EXPECT_EQ(c.get("/demo").header("location"), app + "?AppKey=Demo");

    HttpResponse first = firstPage(c);
    EXPECT_EQ(first.status, 200);
    EXPECT_NE(first.body.find("<form name=\"qlform\""), std::string::npos);
    std::string sid = sidOf(first);
    ASSERT_EQ(sid.size(), 32u);
    std::string jar = cookiesOf(first);

    // A link focuses the form page; the next post fills it.
    HttpResponse form = c.post(app, "QAPFrameID=&panLinkmain_main=form.form", jar);
    EXPECT_NE(form.body.find("name=\"name\""), std::string::npos);
    EXPECT_EQ(sidOf(form), sid);
    // The name decodes to text with quotes and a tag, the note to one that begins by closing its
    // own textarea; both must come back escaped. s.x and s.y are the click coordinates a browser
    // sends for an image button.
    HttpResponse filled = c.post(app, "name=Ann+%22%3Cb%3E%22&note=%3C%2Ftextarea%3Ehi&colour=blue&s.x=2&s.y=3", jar);
    EXPECT_NE(filled.body.find("value=\"Ann &quot;&lt;b&gt;&quot;\""), std::string::npos) << filled.body;
    EXPECT_NE(filled.body.find(">&lt;/textarea&gt;hi</textarea>"), std::string::npos);
    EXPECT_NE(filled.body.find("<option selected value=\"blue\">"), std::string::npos);
    EXPECT_NE(filled.body.find("radio-on.svg\" name=\"s\""), std::string::npos);

    HttpResponse czech = c.post(app, "CS.x=1&CS.y=1", jar);
    EXPECT_NE(czech.body.find("Formulář"), std::string::npos);
    EXPECT_NE(czech.body.find("value=\"Ann &quot;&lt;b&gt;&quot;\""), std::string::npos);  // the session kept the value

    // Enter in a box submits through the form's first submit button: the hidden default one, as in the
    // applications, never a language flag. Its post changes no language.
    std::smatch firstSubmit;
    // The search starts at the form, so that a button before it is not taken for its first.
    const std::string afterForm = czech.body.substr(czech.body.find("<form name=\"qlform\""));
    ASSERT_TRUE(std::regex_search(afterForm, firstSubmit, std::regex("<input[^>]*type=\"?(submit|image)[^>]*>")));
    EXPECT_NE(firstSubmit[0].str().find("name=\"enter\""), std::string::npos) << firstSubmit[0];
    HttpResponse entered = c.post(app, "name=Eva&enter=1", jar);
    EXPECT_NE(entered.body.find("Formulář"), std::string::npos);
    EXPECT_NE(entered.body.find("value=\"Eva\""), std::string::npos);

    // A picture of 200 KB comes with a form: the post is taken whole; a text of that size is refused.
    const std::string picture(200 * 1024, '\x89');
    // The multipart body is written by hand and sent with raw, since post sends url-encoded fields
    // only.
    const std::string upload = "--B\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nBea\r\n"
                               "--B\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"a.png\"\r\n"
                               "Content-Type: image/png\r\n\r\n" + picture + "\r\n--B--\r\n";
    // Connection: close lets raw end with the answer instead of waiting out its 3 s time-out.
    const std::string uploaded = c.raw("POST " + app + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nCookie: " + jar +
                                       "\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
                                       std::to_string(upload.size()) + "\r\n\r\n" + upload);
    EXPECT_EQ(uploaded.rfind("HTTP/1.1 200 ", 0), 0u) << uploaded.substr(0, 400);
    EXPECT_NE(uploaded.find("value=\"Bea\""), std::string::npos);
    HttpResponse longNote = c.post(app, "name=Ida&note=" + std::string(200 * 1024, 'n'), jar);
    EXPECT_EQ(longNote.status, 413);
    EXPECT_NE(longNote.body.find("holds more than 65536 bytes"), std::string::npos) << longNote.body;

    // The start page and the demo's pages are laid out for the screen they are on.
    const std::string viewport = "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    EXPECT_NE(c.get("/quellon/static/start.html").body.find(viewport), std::string::npos);
    EXPECT_NE(entered.body.find(viewport), std::string::npos);

    // Static files of the demo.
    HttpResponse css = c.get("/quellon/static/demo.css");
    EXPECT_EQ(css.status, 200);
    EXPECT_EQ(css.header("content-type").rfind("text/css", 0), 0u);
}

TEST(Pages, ForgedSessionsAndErrorPages) {
    DemoServers demo("errors", true);
    HttpClient c(demo.port());
    HttpResponse mine = firstPage(c);
    std::string sid = sidOf(mine);

    // A forged or unknown SID gets a session of its own, never someone else's.
    HttpResponse forged = c.get(app + "?AppKey=Demo", "AppKey=Demo; SID=0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(forged.status, 200);
    // The SID sent has the right form, 32 hexadecimal digits, but the test never got it from the
    // server; the answer must neither adopt it nor give the SID of mine.
    EXPECT_NE(sidOf(forged), sid);
    EXPECT_NE(sidOf(forged), "0123456789ABCDEF0123456789ABCDEF");
    // Quotes, a tag and a byte that is not valid UTF-8: the value must give way to a fresh SID of
    // 32 digits.
    HttpResponse junk = c.get(app + "?AppKey=Demo", "AppKey=Demo; SID=\"<script>\"; x=\xff");
    EXPECT_EQ(junk.status, 200);
    EXPECT_EQ(sidOf(junk).size(), 32u);

    HttpResponse unknown = c.get(app + "?AppKey=Nope");
    EXPECT_NE(unknown.body.find("temporarily unavailable"), std::string::npos);
    HttpResponse debug = c.get(app + "?AppKey=%3Cx%3E&Debug=1");
    EXPECT_NE(debug.body.find("Cannot get Quellon Holder (AppKey='&lt;x&gt;').<br>(hr = 0x80040100, step = 500)"),
              std::string::npos)
        << debug.body;
}

TEST(Pages, DebugPageNeedsTheHostsPermission) {
    DemoServers demo("nodebug", false);
    HttpClient c(demo.port());
    firstPage(c);
    // The same Debug=1 as in the test above, but this host runs without allowDebug, so the error
    // code must stay out of the page.
    HttpResponse debug = c.get(app + "?AppKey=Nope&Debug=1");
    EXPECT_NE(debug.body.find("temporarily unavailable"), std::string::npos);
    EXPECT_EQ(debug.body.find("0x80040100"), std::string::npos);
}

TEST(Pages, MalformedAndOversizedRequests) {
    DemoServers demo("bad");
    HttpClient c(demo.port());
    firstPage(c);
    struct Case {
        std::string request;
        std::string status;
    };
    // The long header is 70000 bytes; the last request announces 999999999 bytes and sends none,
    // so its 413 must come from the header alone.
    for (const Case& k : {Case{"NONSENSE\r\n\r\n", " 400 "}, Case{"GET /../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", " 400 "},
                          Case{"GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(70000, 'a') + "\r\n\r\n", " 431 "},
                          Case{"POST " + app + " HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999\r\n\r\n", " 413 "}}) {
        std::string answer = c.raw(k.request);
        // Only the first 40 characters are searched, so that a number in the body cannot pass for
        // the status.
        EXPECT_NE(answer.substr(0, 40).find(k.status), std::string::npos) << answer.substr(0, 80);
    }
    // The servers are still there.
    EXPECT_EQ(firstPage(c).status, 200);
}

TEST(Pages, WaitingPageWhileTheApplicationLoads) {
    DemoServers demo("waiting", false, 3000);
    HttpClient c(demo.port());
    // A plain get, as firstPage would poll until the waiting page is gone; it has to arrive within
    // the 3000 ms delay.
    HttpResponse r = c.get(app + "?AppKey=Demo&x=1");
    EXPECT_EQ(r.status, 200);
    // It reloads the same address after 7 seconds, with its query, which names the application.
    EXPECT_NE(r.body.find("<meta http-equiv=\"refresh\" content=\"7, /quellon/qlscall.dll?AppKey=Demo&amp;x=1\">"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("Wait please, loading data..."), std::string::npos);
    EXPECT_EQ(firstPage(c).status, 200);
}
