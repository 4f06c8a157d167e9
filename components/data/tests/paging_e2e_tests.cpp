// A key set of 95 records of a company of the test's own, paged 20 at a time
// by the navigator's image clicks through a real session, the module host,
// the tests' own ISC module, the connector pool and the ERP stand-in, with the
// current record shown in a detail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "lib/htable.h"
#include "platform/automation/factory.h"
#include "tests/modules_e2e/modules_environment.h"

namespace fs = std::filesystem;
using quellon::SafeArray;
using quellon::Variant;

namespace {

constexpr int Records = 95;

std::string keyOf(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "Page%03d", n);
    return buf;
}
// Every seventh object holds characters that are markup in a page.
std::string objectOf(int n) { return "Object " + std::to_string(n) + (n % 7 == 0 ? " <b>&</b>" : ""); }
std::string shownObject(int n) { return "Object " + std::to_string(n) + (n % 7 == 0 ? " &lt;b&gt;&amp;&lt;/b&gt;" : ""); }

// The company: the demo company's web users and 95 component records.
fs::path writeCompany(const fs::path& dir) {
    fs::create_directories(dir / "data");
    std::ifstream users(std::string(QUELLON_SOURCE_DIR) + "/demo/erp/data/50000-quellon-users.tsv");
    std::ofstream(dir / "data" / "50000-quellon-users.tsv") << users.rdbuf();
    std::ofstream components(dir / "data" / "50002-quellon-components.tsv");
    components << "# 50002 Quellon Components\n1\t2\n";
    for (int n = 1; n <= Records; ++n) components << keyOf(n) << '\t' << objectOf(n) << '\n';
    std::ofstream(dir / "paging.manifest") << "schema " << QUELLON_SOURCE_DIR << "/outside/erp/schema/erp.schema\n"
                                           << "user QUELLON demo\ncompany \"Paging Company\" data\n";
    return dir / "paging.manifest";
}

ModulesOptions pagingApplication(const fs::path& manifest) {
    ModulesOptions o;
    o.manifest = manifest.string();
    o.company = "Paging Company";
    o.mainTemplate =
        "<#Component name=ks class=QApDataComp.CKeySet pageSize=20 visible=false commandName=ComponentKeys>\n"
        "<!--page--><#Component name=nav.navt class=QApDataComp.CNavigatorPanel keyset=ks stepByPage=true>\n"
        "<table><#Component name=br.brt class=QApDataComp.CBrowse keyset=ks commandName=Components></table>\n"
        "<#Component name=det.dett class=QApDataComp.CDetail keyset=ks commandName=Components><!--end-->\n";
    o.templates = {
        {"navt", "<#index>/<#count><#buttonNext>"},
        {"brt", "<#Component name=hr.hrt class=QApDataComp.CHeaderRow><#Component name=dr.drt class=QApDataComp.CRow>"},
        {"hrt", "<#tr><#Component name=h1.th class=QApDataComp.CCell key=component>"
                "<#Component name=h2.th class=QApDataComp.CCell key=object></tr>\n"},
        {"th", "<th><#header></th>"},
        {"drt", "<#tr class=data><#Component name=v1.td class=QApDataComp.CCell><#Component name=v2.td "
                "class=QApDataComp.CCell></tr>\n"},
        {"td", "<td><#value></td>"},
        {"dett", "<div class=detail><#value key=component>: <#value key=object></div>"},
    };
    return o;
}

class PagingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        companyDir = fs::temp_directory_path() / ("paging-company-" + std::to_string(::getpid()));
        env = std::make_unique<ModulesEnvironment>(pagingApplication(writeCompany(companyDir)));
    }
    void TearDown() override {
        env.reset();
        std::error_code ec;
        fs::remove_all(companyDir, ec);
    }

    // The part of the page between the main template's markers.
    std::string serve(int16_t access, const std::map<std::string, std::string>& posted = {}) {
        SafeArray a = SafeArray::vector(0, 28);
        for (Variant& e : a.elements()) e = "";
        quellon::Ref<THTable> content = quellon::make<THTable>();
        for (const auto& [k, v] : posted) content->add(k, v);
        a.at(2) = content;
        a.at(7) = quellon::make<THTable>();
        a.at(12) = quellon::make<THTable>();
        a.at(8) = posted.empty() ? "GET" : "POST";
        Variant response(SafeArray::vector(0, 7)), sid = std::string(), error = int16_t(0);
        Variant ok = env->session().call(
            "GetResponse", {Variant(std::move(a)), Variant::byRef(response), Variant::byRef(sid), Variant::byRef(error), access});
        EXPECT_TRUE(ok.toBool());
        const std::string page = response.array().at(0).toText();
        const size_t b = page.find("<!--page-->"), e = page.find("<!--end-->");
        return b == std::string::npos || e == std::string::npos ? page : page.substr(b + 11, e - b - 11);
    }

    fs::path companyDir;
    std::unique_ptr<ModulesEnvironment> env;
};

// The keys of the grid's rows, checked against their objects as the page shows them.
std::vector<int> rowsOf(const std::string& page) {
    static const std::regex row("<tr class=data><td>Page(\\d{3})</td><td>([^<]*(?:&lt;[^<]*)*)</td></tr>");
    std::vector<int> keys;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it) {
        const int n = std::stoi((*it)[1]);
        EXPECT_EQ((*it)[2].str(), shownObject(n)) << page;
        keys.push_back(n);
    }
    return keys;
}

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int n = from; n <= to; ++n) v.push_back(n);
    return v;
}

TEST_F(PagingEndToEnd, PagesNinetyFiveRecordsTwentyAtATimeAndShowsTheCurrentOne) {
    quellon::Object& inner = quellon::objectOf(env->innerSession());
    quellon::Object& user = quellon::objectOf(inner.call("getComponent", {"user"}));
    user.put("commandFields", quellon::makeArray({"login", "category"}));
    user.put("accessLevelKey", "category");
    ASSERT_EQ(user.call("login", {"jdoe", "Secret"}), Variant(true)) << env->logText();

    // What drives the page loads the key set: every component whose name begins with Page.
    quellon::Object& ks = quellon::objectOf(inner.call("getComponent", {"ks"}));
    quellon::objectOf(ks.get("commandParameters")).call("add", {"filter", "Page*"});
    ks.call("load");
    ASSERT_EQ(ks.get("keyCount").toI4(), Records) << env->logText();
    ASSERT_EQ(ks.get("pageCount").toI4(), 5);

    std::string page = serve(1);
    for (int p = 1; p <= 5; ++p) {
        const int first = (p - 1) * 20 + 1, last = std::min(p * 20, Records);
        EXPECT_EQ(page.substr(0, 3), std::to_string(p) + "/5") << page;
        EXPECT_EQ(rowsOf(page), range(first, last)) << "page " << p << "\n" << env->logText();
        // The current record is the first of the page.
        EXPECT_NE(page.find("<div class=detail>" + keyOf(first) + ": " + shownObject(first) + "</div>"), std::string::npos)
            << page;
        EXPECT_EQ(page.find("<input src=\"Images/ButtonNext.gif\" name=\"NEXTnav.navt\"") != std::string::npos, p < 5);
        page = serve(2, {{"NEXTnav.navt.x", "7"}, {"NEXTnav.navt.y", "3"}});
    }
    // On the last page a further click moves nothing; a move by key changes the record shown.
    EXPECT_EQ(rowsOf(page), range(81, 95));
    ks.call("gotoNextKey");
    ks.call("gotoNextKey");
    page = serve(1);
    EXPECT_NE(page.find("<div class=detail>" + keyOf(83) + ": " + shownObject(83) + "</div>"), std::string::npos) << page;
    EXPECT_EQ(rowsOf(page), range(81, 95));
    // Nothing of the page logged a warning or an error (the probe is no full component and says so).
    std::istringstream log(env->logText());
    for (std::string line; std::getline(log, line);)
        if (line.find("\tInfo\t") == std::string::npos) {
            EXPECT_NE(line.find("SessionProbe"), std::string::npos) << line;
        }
}

}  // namespace
