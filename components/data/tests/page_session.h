/*
 * Draws pages through a real session whose surroundings are fakes. SetUp registers the classes and
 * makes the fakes, and start then builds the session from them, so it must run before component,
 * serve or click. A request goes from serve into the session's GetResponse; the components found
 * in the templates get their records from PageHost, and serve cuts the tested part out of the page
 * that comes back. Tests run once per Generation through PageTest.
 */
#pragma once
// Real sessions of both generations over fake templates, texts and logs, and
// a module host that answers every record from its key: what the page tests
// of the data components draw their pages with.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "components/data/tests/data_fakes.h"
#include "lib/htable.h"
#include "runtime/apptree/app_tree_manager.h"
#include "runtime/session2/comp_table.h"
#include "runtime/session2/qlap_session2.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

// The session's module host, made by the session from its init value: every
// instance answers from the same records.
class PageHost final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<PageHost>("Test.PageHost", "{6C2F1E3B-7D40-4F9C-8B82-3E5D7F901B31}")
                .method("init", 1, &PageHost::init)
                .outMethod("makeCalcResultSet", 3, &PageHost::makeCalcResultSet);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void init(const Variant&) {}
    // Makes one row per key and one column per field: norm.1 gives the key itself, any other field
    // a text made from it. Keys "K1,K2" with fields norm.1 and norm.2 give the rows K1, "Item K1 &
    // co" and K2, "Item K2 & co". The ampersand lets a test see whether the page escapes values.
    Variant makeCalcResultSet(const Variant&, const Variant& params, const Variant&, const Variant& fields) {
        std::vector<std::string> keys;
        std::string list = quellon::objectOf(params).call("getValueByKey", {"keyset"}).toText();
        for (size_t from = 0; from < list.size();) {
            // For the last key find gives npos, which min turns into the list's length. "K1,K2"
            // cuts at 2 and then at 5; from becomes 6, past the end, and the loop stops. An empty
            // list gives no keys.
            size_t comma = std::min(list.find(',', from), list.size());
            keys.push_back(list.substr(from, comma - from));
            from = comma + 1;
        }
        const SafeArray& f = fields.array();
        SafeArray rows = SafeArray::matrix(0, static_cast<int32_t>(keys.size()) - 1, 0, static_cast<int32_t>(f.size()) - 1);
        for (int32_t r = 0; r < static_cast<int32_t>(keys.size()); ++r)
            for (int32_t c = 0; c < static_cast<int32_t>(f.size()); ++c)
                rows.at(r, c) = f.at(f.lbound(1) + c).toText() == "norm.1" ? Variant(keys[r]) : Variant("Item " + keys[r] + " & co");
        return Variant(std::move(rows));
    }
};

// The part of a component's name after the dot is the key of its template here: nav.navt is drawn
// from navt. The markers in main are those serve looks for, and with pageSize=3 eight keys make
// pages of 3, 3 and 2 rows.
const std::map<std::string, std::string> pageTemplates = {
    {"main", "<#Component name=ks class=QApDataComp.CKeySet pageSize=3 visible=false>"
             "<!--grid--><#Component name=nav.navt class=QApDataComp.CNavigatorPanel keyset=ks stepByPage=true>\n"
             "<table><#Component name=br.brt class=QApDataComp.CBrowse keyset=ks commandName=Items></table><!--end-->"},
    {"navt", "<#buttonFirst><#buttonPrev> <#text key=Page> <#index>/<#count> <#buttonNext><#buttonLast>"},
    {"brt", "<#Component name=hr.hrt class=QApDataComp.CHeaderRow>\n<#Component name=dr.drt class=QApDataComp.CRow>"},
    {"hrt", "<#tr class=head><#Component name=h1.th class=QApDataComp.CCell key=norm.1 textPrefix=col.>"
            "<#Component name=h2.th class=QApDataComp.CCell key=norm.2 textPrefix=col.></tr>"},
    {"th", "<th><#header></th>"},
    {"drt", "<#tr class=data><#Component name=v1.td class=QApDataComp.CCell><#Component name=v2.td class=QApDataComp.CCell></tr>\n"},
    {"td", "<td><#value></td>"},
};

// The first entry must match the program id in PageHost's class info, since the session creates
// its host by that name.
const std::vector<std::string> pageInitValues = {
    "ISConnClassInterface=Test.PageHost", "DefaultLanguage=EN", "EN.DecimalSymbol=.", "EN.GroupingSymbol=,",
    "EN.AMSymbol=AM", "EN.PMSymbol=PM", "EN.TrueSymbol=Yes", "EN.FalseSymbol=No", "EN.TimeFormat=HH:mm",
    "EN.DateFormat=yyyy/m/d", "EN.DefaultIntegerFormat=###,###", "EN.DefaultRealFormat=###,###.##",
    "EN.DefaultCurrencyFormat=###,###.##", "EN.DefaultDateTimeFormat=DATE"};

// Each value adds to the one before it: Second a tree manager, SecondBelated the late making of
// components, SecondBelatedListeners the limit on broadcasts.
enum class Generation { First, Second, SecondBelated, SecondBelatedListeners };

class PageSession : public ::testing::Test {
protected:
    void SetUp() override {
        registerDataClasses();
        for (const quellon::ClassInfo* c : {&TQLApSession2::staticClassInfo(), &qlap::TCompTable::staticClassInfo(),
                                            &qlap::TCompTreeData::staticClassInfo(), &PageHost::staticClassInfo()})
            quellon::registerClassObject(*c);
        templates = quellon::make<FakeTemplates>();
        for (const auto& [name, text] : pageTemplates) templates->templates[name] = text;
        logs = quellon::make<FakeLog>();
        texts = quellon::make<FakeTexts>();
    }
    void TearDown() override {
        // Null when a test has quit the session itself and cleared it, or when start failed before
        // making it.
        if (session) session->Quit();
    }

    // An outer session of the first generation, or of the second over a tree
    // manager, which may make components only when they are first needed.
    void start(Generation generation) {
        // A copy, so that what one generation adds does not reach the next test through the shared
        // list.
        std::vector<Variant> values(pageInitValues.begin(), pageInitValues.end());
        if (generation == Generation::SecondBelated || generation == Generation::SecondBelatedListeners)
            values.push_back("BelatedInstancing=true");
        // As the back office runs: broadcasts reach declared listeners only, and there are none here.
        if (generation == Generation::SecondBelatedListeners) values.push_back("BroadcastOnlyToListeners=true");
        std::vector<std::pair<std::string, Variant>> rows = {{"Log", logs}, {"Template", templates}, {"Text", texts}};
        if (generation != Generation::First) {
            manager = quellon::make<TAppTreeManager>();
            ASSERT_TRUE(manager->initService("AppTreeManager|;", logs));
            // A row per global object, with its name in column 0 and the object in column 4; the
            // session's own matrix below has the same form.
            SafeArray g = SafeArray::matrix(0, 1, 0, 4);
            g.at(0, 0) = "Log";
            g.at(0, 4) = logs;
            g.at(1, 0) = "Template";
            g.at(1, 4) = templates;
            ASSERT_TRUE(manager->setGlobalObjects(Variant(std::move(g))));
            // Not moved here, because the session is given the same values at the end.
            ASSERT_TRUE(manager->setInitValues(quellon::makeArray(values)));
            rows.push_back({"AppTreeManager", manager});
        }
        SafeArray g = SafeArray::matrix(0, static_cast<int32_t>(rows.size()) - 1, 0, 4);
        for (size_t r = 0; r < rows.size(); ++r) {
            g.at(static_cast<int32_t>(r), 0) = rows[r].first;
            g.at(static_cast<int32_t>(r), 4) = rows[r].second;
        }
        session = quellon::make<TQApSession>();
        session->SetSessionID("SID1");
        ASSERT_TRUE(session->SetGlobalObjects(Variant(std::move(g))));
        ASSERT_TRUE(session->SetInitValues(quellon::makeArray(std::move(values))));
    }

    // The reference does not keep the component alive: it holds only as long as the session or
    // another owner does.
    quellon::Object& component(const std::string& name) {
        return quellon::objectOf(quellon::objectOf(session->innerSession()).call("getComponent", {name}), name);
    }

    // The part of the page between the template's markers.
    std::string serve(int16_t access, const std::map<std::string, std::string>& posted = {}) {
        // Elements 0 to 28 all start as empty strings, so those not set below are still text.
        // Element 2 takes the posted fields and 8 the request method, which follows from whether
        // anything was posted.
        SafeArray a = SafeArray::vector(0, 28);
        for (Variant& e : a.elements()) e = "";
        Ref<THTable> content = quellon::make<THTable>();
        for (const auto& [k, v] : posted) content->add(k, v);
        a.at(2) = content;
        a.at(7) = quellon::make<THTable>();
        a.at(12) = quellon::make<THTable>();
        a.at(8) = posted.empty() ? "GET" : "POST";
        Variant resp(SafeArray::vector(0, 7));
        std::string sid;
        EXPECT_TRUE(session->GetResponse(Variant(std::move(a)), resp, sid, access));
        const std::string page = resp.array().at(0).toText();
        const size_t b = page.find("<!--grid-->"), e = page.find("<!--end-->");
        // Without both markers the whole page is returned, so a failed comparison shows what was
        // drawn instead.
        if (b == std::string::npos || e == std::string::npos) return page;
        // 11 is the length of the opening marker, which is left out of the result.
        return page.substr(b + 11, e - b - 11);
    }
    // Browsers send a click on an image input as two fields, its name with .x and .y for the
    // position. NEXT thus posts NEXTnav.navt.x and NEXTnav.navt.y.
    std::string click(const char* word) {
        const std::string key = std::string(word) + "nav.navt";
        return serve(2, {{key + ".x", "4"}, {key + ".y", "5"}});
    }

    Ref<FakeTemplates> templates;
    Ref<FakeLog> logs;
    // The session's text manager.
    Variant texts;
    // Stays null for the first generation.
    Ref<TAppTreeManager> manager;
    Ref<TQApSession> session;
};

// Test names are built from these, so each must be unique and hold only letters and digits.
inline std::string generationName(const ::testing::TestParamInfo<Generation>& info) {
    switch (info.param) {
    case Generation::First: return "First";
    case Generation::Second: return "Second";
    case Generation::SecondBelated: return "SecondBelated";
    default: return "SecondBelatedListeners";
    }
}

class PageTest : public PageSession, public ::testing::WithParamInterface<Generation> {};
