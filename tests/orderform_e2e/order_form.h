#pragma once
// The back office of a demo run for the order form's tests: a session of its
// own over HTTP and the rows of the run's ERP company as the store tool dumps them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "tests/e2e/demo_servers.h"
#include "tests/e2e/http_client.h"
#include "tests/e2e/page_rows.h"

namespace orderform {

inline DemoServers::Configure reachingTheErp() {
    return [](const std::filesystem::path& run) { ::setenv("QUELLON_ERP_DIR", (run / "erp").c_str(), 1); };
}

using ::withFormTokens;

// One browser tab in the back office: a session of its own and its cookies. A post
// carries the form tokens of the page the tab shows, as the browser sends its
// hidden fields, unless it names them itself.
struct Session {
    explicit Session(int port) : client(port) {
        HttpResponse r;
        for (int i = 0; i < 200; ++i) {
            r = client.get(app + "?AppKey=Backoffice");
            if (r.status == 200 && r.body.find("Wait please, loading data") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        jar = cookiesOf(r);
    }
    // Another tab of the same browser session: its cookies, a page of its own.
    Session(const Session& other, int port) : client(port), jar(other.jar) {}
    std::string post(const std::string& body) {
        sent = withFormTokens(page, body);
        return page = keepCookies(jar, client.post(app, sent, jar)).body;
    }
    // The last post once more, as a reload or the Back button sends it.
    std::string repost() { return page = keepCookies(jar, client.post(app, sent, jar)).body; }
    std::string login(const std::string& name, const std::string& password) {
        return post("loginName=" + name + "&password=" + password + "&bLogin=Log+in");
    }
    // The sales order form, with the order of that number opened from its number box.
    std::string openSalesOrder(const std::string& no) {
        post("bToSoForm=x");
        return post("soFormNo=" + no + "&bSoFormOpen=Open");
    }
    HttpClient client;
    std::string jar, page, sent;
};

// The rows of a table of the run's demo company, tab-separated, one per line.
inline std::string dump(const DemoServers& demo, int table, const std::string& fields) {
    const std::string cmd = std::string(QUELLON_BUILD_DIR) + "/bin/erpstore dump " +
                            (demo.runDir() / "erp" / "demo.db").string() + " 'Demo Company' " +
                            std::to_string(table) + " " + fields;
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    if (p) ::pclose(p);
    return out;
}

// Runs a playwright script of browser/ against the run's port; its output and exit status.
inline std::pair<std::string, int> browse(const DemoServers& demo, const std::string& script) {
    const std::string cmd = "node " + std::string(QUELLON_SOURCE_DIR) + "/tests/orderform_e2e/browser/" + script + " " +
                            std::to_string(demo.port());
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = p ? ::pclose(p) : -1;
    return {out, status};
}

// Every box of the order form on the page with what it shows, as a browser posts them
// ("soForm.h11=…&…"), those the extra body names replaced by its values.
inline std::string boxesOf(const std::string& page, const std::string& extra = {}) {
    static const std::regex box("<input type=\"text\" name=\"([A-Za-z]+\\.[hl][0-9.f]+)\" value=\"([^\"]*)\"");
    std::string body = extra;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), box); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        if (("&" + extra).find("&" + name + "=") != std::string::npos) continue;
        std::string value;
        for (char c : (*it)[2].str()) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_') value += c;
            else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
                value += hex;
            }
        }
        body += (body.empty() ? "" : "&") + name + "=" + value;
    }
    return body;
}

// The value of an edit of the form. Found without a regular expression: the form's token is tens
// of kilobytes, and the standard library's matcher recurses once per character of it.
inline std::string edit(const std::string& page, const std::string& name) {
    const std::string before = "name=\"" + name + "\" value=\"";
    const size_t at = page.find(before);
    if (at == std::string::npos) return "<none>";
    const size_t from = at + before.size(), to = page.find('"', from);
    return to == std::string::npos ? "<none>" : page.substr(from, to - from);
}

// The form's message line.
inline std::string message(const std::string& page) {
    std::smatch m;
    if (!std::regex_search(page, m, std::regex("<p class=\"formmessage\">([^<]*)</p>"))) return "";
    return m[1];
}

// What the page says of a post it did not take (a page sent before, or never given out): one
// sentence above the page, the form's own message line saying nothing more; empty when taken.
inline std::string notTaken(const std::string& page) {
    std::smatch m;
    if (!std::regex_search(page, m, std::regex("<p class=\"notice\">([^<\n]+)"))) return "";
    return message(page).empty() ? m[1].str() : m[1].str() + " / " + message(page);
}

// The words the form shows beside a box whose value it refused; empty when none.
inline std::string refusal(const std::string& page, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(page, m, std::regex("id=\"" + name + "\\.why\">([^<]*)</span>"))) return "";
    return m[1];
}

// The value beside a box: what its user typed and could not save.
inline std::string yours(const std::string& page, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(page, m, std::regex("id=\"" + name + "\\.yours\">([^<]*)</span>"))) return "";
    return m[1];
}

}  // namespace orderform
