// The browse with its header row, data row and cells: the grid's HTML, what
// it asks the module host, what it does with the answers, and the cells'
// access-level formats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "components/data/tests/data_fakes.h"
#include "lib/ftable.h"
#include "platform/automation/tests/by_name_only.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

namespace {

// A localizer of another kind, reached by name only: it hands every call to the real one.
class ByNameLocalizer final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        using T = ByNameLocalizer;
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<T>("Test.ByNameLocalizer", "{6C1E0B52-4F0D-4E55-9A43-2D8E6B1F7A10}", "TByNameLocalizer")
                .raw("format", 3, quellon::Method, &T::format)
                .raw("kill", 7, quellon::Method, &T::kill);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    Variant format(quellon::Args args) {
        ++calls;
        return args.size() > 1 ? real->call("format", {args[0], args[1]}) : real->call("format", {args[0]});
    }
    Variant kill(quellon::Args) { return real->call("kill"); }

    Ref<quellon::Object> real;
    int calls = 0;
};

using quellon::doubles::ByNameOnly;

// A data row of another kind that fills its key set again when it is told
// its repeat count, as a row reading keys of its own might.
class RefillingRow final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        using T = RefillingRow;
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<T>("Test.RefillingRow", "{6C1E0B52-4F0D-4E55-9A43-2D8E6B1F7A11}", "TRefillingRow")
                .put("headerCells", 1, &T::setHeaderCells)
                .put("repeatCount", 2, &T::setRepeatCount);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void setHeaderCells(const Variant&) {}
    void setRepeatCount(int32_t) {
        if (!keyset || refilled) return;
        refilled = true;
        keyset->call("fillKeySet", {refill});
    }
    quellon::Object* keyset = nullptr;
    Variant refill;
    bool refilled = false;
};

class BrowseTest : public ::testing::Test {
protected:
    // A browse of three columns following the key set "ks", as a template would declare it.
    void build(Fields browseParams = {}, Fields dataRowParams = {}) {
        browseParams.insert(browseParams.end(), {{"keyset", "ks"}, {"commandName", "Items"}});
        ks = &h.create("QApDataComp.CKeySet", "ks", {{"pageSize", "3"}});
        br = &h.create("QApDataComp.CBrowse", "br.brt", browseParams);
        hr = &h.create("QApDataComp.CHeaderRow", "hr.hrt", {}, "br.brt");
        dr = &h.create("QApDataComp.CRow", "dr.drt", dataRowParams, "br.brt");
        for (int c = 1; c <= 3; ++c) {
            const std::string n = std::to_string(c);
            Fields header = {{"key", "norm." + n}, {"textPrefix", "col."}};
            if (c == 3) header.push_back({"accessLevelFormat", cell3Levels});
            headers.push_back(&h.create("QApDataComp.CCell", "h" + n + ".hc", header, "hr.hrt"));
            values.push_back(&h.create("QApDataComp.CCell", "v" + n + ".vc", {}, "dr.drt"));
            headers.back()->call("onHTMLTagInit", {"header", tableOf({})});
            values.back()->call("onHTMLTagInit", {"value", tableOf({})});
        }
    }
    // INIT_LINKS down the tree, as a session sends it.
    void initLinks() {
        for (quellon::Object* c : all()) h.send(*c, 30);
    }
    std::vector<quellon::Object*> all() {
        std::vector<quellon::Object*> v = {ks, br, hr, dr};
        v.insert(v.end(), headers.begin(), headers.end());
        v.insert(v.end(), values.begin(), values.end());
        return v;
    }
    // BEFORE_RENDER and the grid as the session renders the browse's template.
    std::string render() {
        h.send(*br, 60);
        if (!br->get("visible").toBool()) return "(hidden)";
        std::string out = h.tag(*hr, "tr", {{"class", "head"}});
        for (auto* c : headers) out += "<th>" + h.tag(*c, "header") + "</th>";
        const int32_t n = dr->get("repeatCount").toI4();
        for (int32_t r = 1; r <= n; ++r) {
            dr->put("repeatIndex", std::to_string(r));
            out += "\n" + h.tag(*dr, "tr", {{"class", "data"}, {"align", "left"}});
            for (auto* c : values) {
                c->put("repeatIndex", std::to_string(r));
                if (c->get("visible").toBool()) out += "<td>" + h.tag(*c, "value") + "</td>";
            }
        }
        return out;
    }
    void records() {
        h.host->records["K1"] = {{"norm.1", "K1"}, {"norm.2", "Bolts & <nuts>"}, {"norm.3", int32_t(123456)}};
        h.host->records["K2"] = {{"norm.1", "K2"}, {"norm.2", ""}, {"norm.3", int32_t(0)}};
        h.host->records["K3"] = {{"norm.1", "K3"}, {"norm.2", "Washers"}, {"norm.3", int32_t(7)}};
        h.host->records["K4"] = {{"norm.1", "K4"}, {"norm.2", "Nails"}, {"norm.3", int32_t(9)}};
    }

    DataHarness h;
    std::string cell3Levels;
    quellon::Object *ks = nullptr, *br = nullptr, *hr = nullptr, *dr = nullptr;
    std::vector<quellon::Object*> headers, values;
};

TEST_F(BrowseTest, RendersThePageWithStyledRows) {
    Ref<StyleFormatter> formatter = quellon::make<StyleFormatter>();
    formatter->bindKey = "norm.3";
    h.session->components["fmt"] = formatter;
    h.session->texts = {{"col.norm.1", "Code"}, {"col.norm.2", "Name"}, {"col.norm.3", "Stock"}};
    build({{"styleFormatter", "fmt"}, {"messageReceiver", "rcv"}});
    records();
    initLinks();
    ks->call("fillKeySet", {textArray({"K1", "K2", "K3", "K4"}, 1)});
    EXPECT_EQ(render(),
              "<tr class=head><th>Code</th><th>Name</th><th>Stock</th>"
              "\n<tr class=data align=left><td>K1</td><td>Bolts &amp; &lt;nuts&gt;</td><td>123&nbsp;456</td>"
              "\n<tr class=data align=left bgcolor=#EEEEEE><td>K2</td><td>&nbsp;</td><td>0</td>"
              "\n<tr class=data align=left><td>K3</td><td>Washers</td><td>7</td>");
    EXPECT_EQ(h.host->lastCommand, "Items");
    EXPECT_EQ(h.host->lastKeyset, "K1,K2,K3");
    EXPECT_EQ(h.host->lastFields, (std::vector<std::string>{"norm.1", "norm.2", "norm.3"}));
    EXPECT_EQ(h.sent(), std::vector<std::string>{"440:rcv:0"});
    EXPECT_EQ(quellon::objectOf(br->call("getDataCell", {"NORM.2"})).get("name").toText(), "v2.vc");
    EXPECT_EQ(quellon::objectOf(br->call("getHeaderCell", {"norm.2"})).get("name").toText(), "h2.hc");
    EXPECT_TRUE(br->call("getHeaderCell", {"norm.9"}).isEmpty());

    // The next page is read at the next rendering; rendering again without a move reads nothing.
    ks->call("gotoNextPage");
    EXPECT_EQ(render(), "<tr class=head><th>Code</th><th>Name</th><th>Stock</th>"
                        "\n<tr class=data align=left><td>K4</td><td>Nails</td><td>9</td>");
    EXPECT_EQ(h.host->calls, 2);
    render();
    EXPECT_EQ(h.host->calls, 2);
    // A change of the command or its parameters reads again.
    br->call("addCommandParam", {"filter", "K*"});
    render();
    EXPECT_EQ(h.host->calls, 3);
    br->call("removeCommandParam", {"filter"});
    render();
    EXPECT_EQ(h.host->calls, 4);
    EXPECT_TRUE(h.log->lines.empty()) << ::testing::PrintToString(h.log->lines);
}

TEST_F(BrowseTest, ALocalizerReachedByNameFormatsAsTheOwnOne) {
    cell3Levels = "1:###.#";
    build({{"user", "user"}});
    records();
    initLinks();
    ks->call("fillKeySet", {textArray({"K1", "K2", "K3"}, 1)});
    Ref<FakeUser> user = quellon::make<FakeUser>();
    h.session->components["user"] = user;
    br->put("user", "user");
    Ref<ByNameLocalizer> byName = quellon::make<ByNameLocalizer>();
    byName->real = h.session->localizerObject.object();
    // Each level once with the own localizer, then with one of another kind: the
    // cells take the session's localizer again at their next INIT_LINKS.
    for (int32_t level : {1, 5}) {
        user->level = level;
        h.session->localizerObject = byName->real;
        initLinks();
        const std::string own = render();
        EXPECT_NE(own.find(level == 1 ? "<td>123456</td>" : "<td>123&nbsp;456</td>"), std::string::npos) << own;
        h.session->localizerObject = byName;
        initLinks();
        byName->calls = 0;
        EXPECT_EQ(render(), own) << level;
        EXPECT_EQ(byName->calls, 9) << "every value cell of the three rows formats through it";
    }
    h.session->localizerObject = byName->real;
}

TEST_F(BrowseTest, CellsAndRowsTellTheirTagsWithoutRegardToCase) {
    h.session->texts = {{"col.norm.1", "Code"}};
    build();
    records();
    initLinks();
    ks->call("fillKeySet", {textArray({"K1"}, 1)});
    render();
    const struct {
        quellon::Object* component;
        const char* tag;
        const char* out;
    } cases[] = {
        {values[0], "value", "K1"},   {values[0], "VALUE", "K1"},   {values[0], "vAlUe", "K1"},
        {values[0], "values", ""},    {values[0], "Component", ""}, {values[0], "", ""},
        {headers[0], "header", "Code"}, {headers[0], "Header", "Code"}, {headers[0], "head", ""},
        {dr, "tr", "<tr>"},           {dr, "TR", "<tr>"},           {dr, "Tr", "<tr>"},
        {dr, "td", ""},               {dr, "Component", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(h.tag(*c.component, c.tag), c.out) << c.tag;
}

TEST_F(BrowseTest, RegisteringAgainKeepsEachCellOnce) {
    build();
    records();
    initLinks();
    ks->call("fillKeySet", {textArray({"K1"}, 1)});
    const std::string first = render();
    initLinks();
    initLinks();
    EXPECT_EQ(quellon::objectOf(hr->get("cells")).call("count").toI4(), 3);
    EXPECT_EQ(quellon::objectOf(dr->get("cells")).call("count").toI4(), 3);
    ks->call("gotoFirstKey");
    br->call("update");
    EXPECT_EQ(render(), first);
    EXPECT_EQ(h.host->lastFields.size(), 3u);
}

TEST_F(BrowseTest, EachLoadReadsTheColumnsOfItsOwnFields) {
    build();
    records();
    initLinks();
    ks->call("fillKeySet", {textArray({"K1", "K3"}, 1)});
    const std::string rows = "\n<tr class=data align=left><td>K1</td><td>Bolts &amp; &lt;nuts&gt;</td><td>123&nbsp;456</td>"
                             "\n<tr class=data align=left><td>K3</td><td>Washers</td><td>7</td>";
    EXPECT_NE(render().find(rows), std::string::npos);
    // The header's columns in the opposite order: the fields of the next load are too, and
    // each value cell still finds its own key's column, not the one it had before.
    headers[0]->put("bindKey", "norm.3");
    headers[2]->put("bindKey", "norm.1");
    br->call("update");
    EXPECT_NE(render().find(rows), std::string::npos);
    EXPECT_EQ(h.host->lastFields, (std::vector<std::string>{"norm.3", "norm.2", "norm.1"}));
}

// A data row that its template hides stays hidden when rows come again after a read that brought none.
TEST_F(BrowseTest, ARowItsTemplateHidesStaysHiddenWhenRowsComeAgain) {
    build({}, {{"visible", "false"}});
    records();
    initLinks();
    ks->call("fillKeySet", {textArray({"K1", "K2"}, 1)});
    h.host->answer = Variant("none");
    render();
    EXPECT_EQ(dr->get("repeatCount").toI4(), 0);
    h.host->answer = Variant();
    render();
    EXPECT_EQ(dr->get("repeatCount").toI4(), 2);
    EXPECT_FALSE(dr->get("visible").toBool());
}

TEST_F(BrowseTest, KeysWithCommasBecomeFullStops) {
    build();
    initLinks();
    ks->put("pageSize", 5);
    SafeArray keys = SafeArray::vector(1, 4);
    keys.at(1) = int32_t(10000);
    keys.at(2) = "A,B";
    keys.at(3) = Variant::null();
    keys.at(4) = int32_t(20000);
    ks->call("fillKeySet", {Variant(keys)});
    render();
    EXPECT_EQ(h.host->lastKeyset, "10000,A.B,20000");
    EXPECT_EQ(h.log->lines, std::vector<std::string>{"2|TCBrowse.prepareKeyset.1|Keyset value contains the comma character "
                                                     "(\",\"). Changed by dot character (\".\")"});
}

TEST_F(BrowseTest, AnswersThatDoNotFitThePage) {
    build();
    initLinks();
    ks->call("fillKeySet", {textArray({"K1", "K2", "K3"}, 1)});
    // Fewer rows than keys: the row still repeats once per key, the missing rows show nothing.
    h.host->records["K2"] = {{"norm.1", "K2"}, {"norm.2", "only"}, {"norm.3", int32_t(1)}};
    h.host->extraColumns = 2;  // and columns past the fields are left out
    EXPECT_EQ(render(), "<tr class=head><th>col.norm.1</th><th>col.norm.2</th><th>col.norm.3</th>"
                        "\n<tr class=data align=left><td>K2</td><td>only</td><td>1</td>"
                        "\n<tr class=data align=left><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>"
                        "\n<tr class=data align=left><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>");
    // Columns counted from 1: the m-th field takes column m.
    SafeArray ones = SafeArray::matrix(1, 1, 1, 4);
    for (int32_t c = 1; c <= 4; ++c) ones.at(1, c) = "c" + std::to_string(c);
    h.host->answer = Variant(ones);
    br->call("update");
    EXPECT_NE(render().find("<td>c1</td><td>c2</td><td>c3</td>"), std::string::npos);

    // An answer that brings no page of rows shows none: none of the rows read before, nor an empty
    // row (a row told to repeat no time would be drawn once); a failure is logged, nothing fails, and
    // the message receiver hears it with its code (DATA_UNREAD), so that the page can say why it shows
    // nothing. The next rendering reads again.
    struct Case {
        const char* what;
        Variant answer;
        bool fail;
        quellon::HRESULT code;
        const char* log;
    };
    const Case cases[] = {
        {"no array", Variant("none"), false, 0, nullptr},
        {"one dimension", textArray({"x"}), false, 0, nullptr},
        {"raises", Variant(), true, quellon::E_FAIL, "3|TCBrowse.load.3| [Error message: module host broke]"},
        {"gets no answer", Variant(), true, quellon::ERP_E_NOANSWER, "3|TCBrowse.load.3| [Error message: module host broke]"},
    };
    records();
    br->put("messageReceiver", "pc");
    auto unread = [&] {
        std::vector<std::string> told;
        for (const std::string& m : h.sent())
            if (m.starts_with("445:")) told.push_back(m);
        return told;
    };
    for (const Case& c : cases) {
        h.host->answer = Variant();
        h.host->fail = false;
        br->call("update");
        ASSERT_NE(render().find("<td>K2</td>"), std::string::npos) << c.what;
        ks->call("fillKeySet", {textArray({"K3", "K4"}, 1)});
        h.log->lines.clear();
        h.session->sent.clear();
        h.host->answer = c.answer;
        h.host->fail = c.fail;
        h.host->failCode = c.code;
        const std::string shown = render();
        if (c.fail) {
            EXPECT_THAT(unread(), ::testing::ElementsAre("445:pc:" + std::to_string(c.code))) << c.what;
        } else {
            EXPECT_THAT(unread(), ::testing::IsEmpty()) << c.what;
        }
        EXPECT_EQ(shown.find("<tr class=data"), std::string::npos) << c.what << ": " << shown;
        EXPECT_EQ(dr->get("repeatCount").toI4(), 0) << c.what;
        EXPECT_FALSE(dr->get("visible").toBool()) << c.what << ": a row of no repeats is not drawn once";
        EXPECT_EQ(h.log->lines.size(), c.log ? 1u : 0u) << c.what;
        if (c.log && !h.log->lines.empty()) {
            EXPECT_EQ(h.log->lines[0], c.log);
        }
        h.host->answer = Variant();
        h.host->fail = false;
        EXPECT_NE(render().find("<td>K3</td>"), std::string::npos) << c.what << ": read again";
        EXPECT_TRUE(dr->get("visible").toBool()) << c.what;
        ks->call("fillKeySet", {textArray({"K1", "K2", "K3"}, 1)});
    }
}

TEST_F(BrowseTest, BlobFieldsBecomeImagesMadeAgainAtEachRendering) {
    build();
    initLinks();
    h.host->records["K1"] = {{"norm.1", "K1"}, {"norm.2", quellon::Bytes{0x47, 0x49, 0x46}}, {"norm.3", "<i>"}};
    h.blob->address = "/blob/a&b.gif";
    ks->call("fillKeySet", {textArray({"K1"}, 1)});
    EXPECT_NE(render().find("<td>K1</td><td><img src=\"/blob/a&amp;b.gif\" border=\"0\"></td><td>&lt;i&gt;</td>"),
              std::string::npos);
    EXPECT_EQ(h.blob->calls, 1);
    render();
    EXPECT_EQ(h.host->calls, 2);
    EXPECT_EQ(h.blob->calls, 2);
    h.blob->address = "";
    EXPECT_NE(render().find("<td>K1</td><td>&nbsp;</td>"), std::string::npos);
}

TEST_F(BrowseTest, AccessLevelFormatsOfTheColumn) {
    cell3Levels = "1,2:none|3:###.#|4:bad:x";
    build({{"user", "user"}});
    h.host->records["K1"] = {{"norm.1", "K1"}, {"norm.2", "n"}, {"norm.3", 1234.56}};
    initLinks();
    ks->call("fillKeySet", {textArray({"K1"}, 1)});
    quellon::Object& localizer = *h.session->localizerObject.object();
    const std::string masked = localizer.call("format", {1234.56, "###.#"}).toText();
    const std::string plain = localizer.call("format", {1234.56}).toText();
    ASSERT_NE(masked, plain);
    // No user component yet: the level is 9999 and the column shows in full.
    EXPECT_NE(render().find("<td>" + plain + "</td>"), std::string::npos);
    Ref<FakeUser> user = quellon::make<FakeUser>();
    h.session->components["user"] = user;
    br->put("user", "user");
    const struct {
        int32_t level;
        std::string shown;
    } cases[] = {{2, "(none)"}, {3, masked}, {5, plain}};
    for (const auto& c : cases) {
        user->level = c.level;
        const std::string grid = render();
        const bool hidden = grid.find("<th>col.norm.3</th>") == std::string::npos;
        EXPECT_EQ(hidden, c.shown == "(none)") << c.level;
        if (!hidden) {
            EXPECT_NE(grid.find("<td>" + c.shown + "</td>"), std::string::npos) << c.level << grid;
        }
    }
    // The value cell answers from its header cell: putting visible there hides the column.
    values[2]->put("visible", false);
    user->level = 3;
    EXPECT_FALSE(headers[2]->get("visible").toBool());
}

TEST_F(BrowseTest, NothingToShow) {
    Ref<quellon::Object> panel = quellon::createObject("QApDataComp.CKeySet");  // any component with visible
    h.session->components["nodata"] = panel;
    build({{"noDataPanel", "nodata"}});
    initLinks();
    EXPECT_EQ(render(), "(hidden)");
    EXPECT_TRUE(panel->get("visible").toBool());
    EXPECT_EQ(dr->get("repeatCount").toI4(), 0);
    EXPECT_EQ(h.host->calls, 0);
    h.host->records["K1"] = {{"norm.1", "K1"}};
    ks->call("fillKeySet", {textArray({"K1"}, 1)});
    EXPECT_NE(render(), "(hidden)");
    EXPECT_FALSE(panel->get("visible").toBool());
    h.send(*panel, 80);
}

TEST_F(BrowseTest, MissingPartsAreLogged) {
    ks = &h.create("QApDataComp.CKeySet", "ks");
    br = &h.create("QApDataComp.CBrowse", "br.brt", {{"keyset", "ks"}});
    h.send(*br, 30);
    EXPECT_TRUE(br->call("getBindValue", {"norm.1", 1}).isEmpty());
    br->call("load");
    hr = &h.create("QApDataComp.CHeaderRow", "hr", {}, "br.brt");
    h.send(*hr, 30);
    br->call("load");
    // A parent that is no browse: the row says so and goes on without one.
    auto& lone = h.create("QApDataComp.CRow", "lone", {}, "ks");
    h.send(lone, 30);
    EXPECT_EQ(h.log->lines,
              (std::vector<std::string>{"2|TCBrowse.getBindValue.1|Items of CBrowse are not loaded (bindkey: norm.1)",
                                        "2|TCBrowse.load.2|There is not a Header and Data row.",
                                        "2|TCBrowse.load.2|There is not a Data row.",
                                        "2|TCRow.processMessage.1|Parent of CRow not implements the method \"registerRow\" "
                                        "[Error message: Object QApDataComp.CKeySet has no member named 'registerRow']"}));
    // The key set name that the session does not know leaves the old one.
    br->put("keyset", "nowhere");
    EXPECT_EQ(br->get("keyset").toText(), "ks");
    EXPECT_THROW(h.create("QApDataComp.CRow", "bad", {{"repeatCount", "x"}}), quellon::AutomationError);
}

}  // namespace

// The keys of the page are those the key set holds when the module host is
// asked, also when the data row filled the key set again on the way.
TEST_F(BrowseTest, ARowFillingTheKeySetAgainGivesTheKeysOfTheNewPage) {
    build();
    records();
    initLinks();
    ks->call("fillKeySet", {textArray({"K1", "K3"}, 1)});
    auto row = quellon::make<RefillingRow>();
    row->keyset = ks;
    std::vector<std::string> many;
    for (int i = 0; i < 64; ++i) many.push_back("K" + std::to_string(i % 4 + 1) + std::string(24, 'x'));
    row->refill = textArray(many, 1);
    br->call("registerRow", {Variant(Ref<quellon::Object>(row)), false});
    render();
    ASSERT_TRUE(row->refilled);
    EXPECT_EQ(h.host->lastKeyset, many[0] + "," + many[1] + "," + many[2]);
}

// The key set, the browse as its rows' parent, and the table of the loaded
// rows may each live in another process: the grid reads them by name and
// shows the same rows as with this library's own.
class BrowseByName : public BrowseTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(BrowseByName, ShowsTheSameRows) {
    static const quellon::ClassInfo byNameTable = [] {
        quellon::ClassDescription d;
        d.progId = "QApLib.FTable";
        d.className = "TByNameTable";
        d.create = [] { return static_cast<quellon::Object*>(new ByNameOnly(TFTable::staticClassInfo().createInstance())); };
        return d;
    }();
    const bool table = GetParam() == "result table";
    if (table) quellon::registerClassObject(byNameTable);
    build();
    records();
    if (!table) {
        Variant& c = h.session->components[GetParam()];
        c = Variant(quellon::make<ByNameOnly>(c.object()));
    }
    initLinks();
    ks->call("fillKeySet", {textArray({"K1", "K3", "K4"}, 1)});
    const std::string page = render();
    if (table) quellon::registerClassObject(TFTable::staticClassInfo());
    EXPECT_NE(page.find("\n<tr class=data align=left><td>K1</td><td>Bolts &amp; &lt;nuts&gt;</td><td>123&nbsp;456</td>"
                        "\n<tr class=data align=left><td>K3</td><td>Washers</td><td>7</td>"
                        "\n<tr class=data align=left><td>K4</td><td>Nails</td><td>9</td>"),
              std::string::npos)
        << page;
    EXPECT_EQ(h.host->lastKeyset, "K1,K3,K4");
    EXPECT_TRUE(h.log->lines.empty()) << h.log->lines.front();
}

INSTANTIATE_TEST_SUITE_P(Browse, BrowseByName, ::testing::Values("ks", "br.brt", "dr.drt", "result table"));

// A value cell reads and sets its column's settings in its header cell, alike
// whether that is this library's or reached by name.
TEST_F(BrowseTest, AHeaderCellReachedByNameGivesItsColumnAlike) {
    std::vector<std::string> seen[2];
    for (int byName : {0, 1}) {
        const std::string n = std::to_string(byName);
        auto& header = h.create("QApDataComp.CCell", "hx" + n + ".hc",
                                {{"key", "norm.1"}, {"format", "#,##0"}, {"accessLevelFormat", "1:none"}, {"messageReceiver", "rcv"}});
        auto& value = h.create("QApDataComp.CCell", "vx" + n + ".vc");
        const Ref<quellon::Object> own(&header);
        value.call("setHeaderCell", {byName ? Variant(quellon::make<ByNameOnly>(own)) : Variant(own)});
        Ref<FakeUser> user = quellon::make<FakeUser>();
        user->level = 1;
        value.call("setUser", {user});
        auto read = [&] {
            seen[byName].push_back(value.get("messageReceiver").toText() + "|" + value.get("bindKey").toText() + "|" +
                                   value.get("format").toText() + "|" + value.get("accessLevelFormat").toText() + "|" +
                                   std::to_string(value.get("visible").toBool()));
        };
        read();
        value.put("messageReceiver", "other");
        value.put("bindKey", "norm.2");
        value.put("format", "0.0");
        value.put("accessLevelFormat", "");
        read();
        value.put("visible", false);
        read();
        seen[byName].push_back(header.get("bindKey").toText() + "|" + std::to_string(header.get("visible").toBool()));
    }
    EXPECT_EQ(seen[0], (std::vector<std::string>{"rcv|norm.1|#,##0|1:none|0", "other|norm.2|0.0||1", "other|norm.2|0.0||0",
                                                 "norm.2|0"}));
    EXPECT_EQ(seen[1], seen[0]);
}
