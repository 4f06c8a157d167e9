// Markup that arrives as data (put by the application, posted by a user, read
// from the ERP) is shown by every component as the text it is, in sessions of
// both generations; the markup of the templates and of the text manager stays
// markup.
#include <cctype>
#include <functional>
#include <tuple>

#include "components/data/tests/page_session.h"

namespace {

// Markup, both quotes and an ampersand, and how the page must show them.
const std::string payload = R"(<script>alert("x'&y")</script>)";
const std::string shown = "&lt;script&gt;alert(&quot;x&#39;&amp;y&quot;)&lt;/script&gt;";
// A text of the application's own, which holds markup on purpose.
const std::string ownText = R"(<i class="own">Own</i>)";

// The text manager as the application server's answers: its own texts, and an
// unknown key as the key itself.
class OwnTexts final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<OwnTexts>("Test.OwnTexts", "{4B6E2D91-3C7A-4F15-9E08-A2D5C31F7B64}")
                .method("getText", 1, &OwnTexts::getText);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    bool getText(const std::string& key, const Variant&, quellon::InOut<std::string> text) {
        text = key == "t.own" ? ownText : key;
        return true;
    }
};

class MarkupTest : public PageSession, public ::testing::WithParamInterface<std::tuple<Generation, size_t>> {
public:
    void SetUp() override {
        PageSession::SetUp();
        texts = quellon::make<OwnTexts>();
    }
    // What the cases' feeds call, as the application would.
    using PageSession::component;
    void put(const std::string& component, const std::string& property) { this->component(component).put(property, payload); }
    // An entry of the component's items table, as the application adds one.
    void addItem(const std::string& component, const std::string& key, const std::string& caption) {
        quellon::objectOf(this->component(component).get("items")).call("add", {key, caption});
    }
};

struct MarkupCase {
    const char* classes;
    // The page between the markers, and the templates of its panels.
    std::map<std::string, std::string> templates;
    // Puts the data in as an application does.
    std::function<void(MarkupTest&)> feed;
    // What a user posts before the page is drawn again.
    std::map<std::string, std::string> posted;
    // How often the page shows the payload as text.
    size_t times;
    // The application's own markup that the page keeps as written.
    std::vector<std::string> kept;
};

const char* const keySet = "<#Component name=ks class=QApDataComp.CKeySet pageSize=1 visible=false>";

const std::vector<MarkupCase>& markupCases() {
    static const std::vector<MarkupCase> cases = {
        {"CPanel: a posted link target", {{"main", "<#Component name=p.pt class=QApComp.CPanel>"}, {"pt", "<#text key=t.own>"}},
         nullptr, {{"panLinkp_pt", payload}}, 0, {ownText}},
        {"CImgButton: images and alignment put",
         {{"main", "<#Component name=ib1 class=QApComp.CImgButton enabledImage=on.gif>"
                   "<#Component name=ib2 class=QApComp.CImgButton enabled=false imageAlign=left>"}},
         [](MarkupTest& t) {
             t.put("ib1", "enabledImage");
             t.put("ib1", "imageAlign");
             t.put("ib2", "disabledImage");
         },
         {}, 3, {R"(align="left")"}},
        {"CLabel: texts put, translated or not",
         {{"main", "<#Component name=l1 class=QApComp.CLabel translate=false><#Component name=l2 class=QApComp.CLabel>"
                   "<#Component name=l3 class=QApComp.CLabel text=t.own>"}},
         [](MarkupTest& t) {
             t.put("l1", "text");
             t.put("l2", "text");
         },
         {}, 2, {ownText}},
        {"CEdit: a posted text", {{"main", "<#Component name=ed class=QApComp.CEdit>"}}, nullptr, {{"ed", payload}}, 1, {}},
        {"CTextArea: its text and style class put", {{"main", "<#Component name=ta class=QApComp.CTextArea wrap=soft>"}},
         [](MarkupTest& t) {
             t.put("ta", "text");
             t.put("ta", "cssClass");
         },
         {}, 2, {" wrap=soft>"}},
        {"CButton: captions put, translated or not",
         {{"main", "<#Component name=b1 class=QApComp.CButton translate=false><#Component name=b2 class=QApComp.CButton>"}},
         [](MarkupTest& t) {
             t.put("b1", "text");
             t.put("b2", "text");
         },
         {}, 2, {}},
        {"CCheckBox: caption and image put",
         {{"main", "<#Component name=c1 class=QApComp.CCheckBox translate=false><#Component name=c2 class=QApComp.CCheckBox text=t.own>"}},
         [](MarkupTest& t) {
             t.put("c1", "text");
             t.put("c1", "uncheckedImage");
         },
         {}, 2, {"&nbsp;" + ownText, R"(<input src="images/checkboxUnchecked.gif" name="c2")"}},
        {"CCheckBox2: a caption put", {{"main", "<#Component name=c3 class=QApComp.CCheckBox2 translate=false>"}},
         [](MarkupTest& t) { t.put("c3", "text"); }, {}, 1, {}},
        {"CRadioPanel: an item's caption and an image put",
         {{"main", "<#Component name=rp.rpt class=QApComp.CRadioPanel translate=false>"},
          {"rpt", "<#radio name=a text=Alpha><#radio name=b text=Beta>"}},
         [](MarkupTest& t) {
             t.addItem("rp.rpt", "a", payload);
             t.put("rp.rpt", "unselectedImage");
         },
         {}, 3, {"&nbsp;Beta"}},
        {"CChoice: options the application adds, translated or not",
         {{"main", "<#Component name=ch1 class=QApComp.CChoice translate=false>"
                   "<#Component name=ch2 class=QApComp.CChoice option1=1 text1=t.own>"}},
         [](MarkupTest& t) {
             t.addItem("ch1", payload, payload);
             t.addItem("ch2", payload, payload);
         },
         {}, 4, {R"(<option value="1">)" + ownText + "</option>"}},
        {"CLangPanel: a posted language nobody offers",
         {{"main", "<#Component name=lp.lpt class=QApComp.CLangPanel>"}, {"lpt", "<#button language=EN image=en.gif>"}},
         nullptr, {{payload + ".x", "1"}}, 0, {R"(<input src="en.gif" name="EN")"}},
        {"CUser: a login name typed and the attributes read", {{"main", "<#Component name=user class=QApComp.CUser commandName=Login>"}},
         [](MarkupTest& t) {
             // The login answers the user's attributes: here one read from the ERP.
             quellon::Object& user = t.component("user");
             user.put("commandFields", quellon::makeArray({"norm.1"}));
             quellon::objectOf(user.get("commandParameters")).call("add", {"keyset", payload});
             EXPECT_TRUE(user.call("login", {payload, payload}).toBool());
         },
         {}, 0, {"<b>Access level:</b> -1"}},
        {"CKeySet: keys of the ERP", {{"main", "<#Component name=ks class=QApDataComp.CKeySet>"}},
         [](MarkupTest& t) { t.component("ks").call("fillKeySet", {textArray({payload}, 1)}); }, {}, 0, {"<b>O</b>"}},
        {"CNavigatorPanel: an image put",
         {{"main", std::string(keySet) + "<#Component name=nv.nvt class=QApDataComp.CNavigatorPanel keyset=ks>"},
          {"nvt", "<#buttonNext><#text key=t.own>"}},
         [](MarkupTest& t) {
             t.component("ks").call("fillKeySet", {textArray({"K1", "K2"}, 1)});
             t.put("nv.nvt", "nextImage");
         },
         {}, 1, {ownText}},
        // The localizer formats the values of the cells: a text format looks the value up in the texts.
        {"CBrowse, CHeaderRow, CRow, CCell, CLocalizer: values of the ERP",
         {{"main", std::string(keySet) + "<table><#Component name=br.brt class=QApDataComp.CBrowse keyset=ks commandName=Items></table>"},
          {"drt", "<#tr class=data><#Component name=v1.td class=QApDataComp.CCell><#Component name=v2.td class=QApDataComp.CCell>"
                  "<#Component name=v3.tdx class=QApDataComp.CCell format=TEXT:lk></tr>\n"},
          {"hrt", "<#tr class=head><#Component name=h1.th class=QApDataComp.CCell key=norm.1 textPrefix=col.>"
                  "<#Component name=h2.th class=QApDataComp.CCell key=norm.2><#Component name=h3.th class=QApDataComp.CCell key=norm.1></tr>"},
          {"tdx", "<td><#value></td>"}},
         [](MarkupTest& t) {
             t.component("ks").call("fillKeySet", {textArray({payload}, 1)});
             // A column the application names: the text manager has no caption for it.
             t.put("h2.th", "bindKey");
         },
         {}, 4,
         {"<tr class=head><th>col.norm.1</th><th>" + shown + "</th><th>norm.1</th></tr>",
          // Which value cell takes which column depends on the order in which the cells came to be.
          "<tr class=data><td>", "Item " + shown + " &amp; co", "<td>lk."}},
        {"CDetail, CDetailRow, CCell: values of the ERP",
         {{"main", std::string(keySet) + "<#Component name=dt.dtt class=QApDataComp.CDetail keyset=ks commandName=Items>"},
          {"dtt", "<table><#Component name=dr.drowt class=QApDataComp.CDetailRow></table><p><#value key=norm.1></p>"},
          {"drowt", "<#tr class=line><#Component name=c1.th class=QApDataComp.CCell key=norm.1><#Component name=c2.td class=QApDataComp.CCell></tr>"}},
         [](MarkupTest& t) { t.component("ks").call("fillKeySet", {textArray({payload}, 1)}); }, {}, 2,
         {"<tr class=line><th>norm.1</th><td>" + shown + "</td></tr></table><p>" + shown + "</p>"}},
    };
    return cases;
}

size_t occurrences(const std::string& page, const std::string& part) {
    size_t n = 0;
    for (size_t at = page.find(part); at != std::string::npos; at = page.find(part, at + part.size())) ++n;
    return n;
}

TEST_P(MarkupTest, ShowsMarkupFromDataAsText) {
    const auto [generation, which] = GetParam();
    const MarkupCase& c = markupCases()[which];
    SCOPED_TRACE(c.classes);
    for (const auto& [name, text] : c.templates) templates->templates[name] = name == "main" ? "<!--grid-->" + text + "<!--end-->" : text;
    start(generation);
    if (c.feed) c.feed(*this);
    std::string page = serve(1);
    if (!c.posted.empty()) page = serve(2, c.posted);
    EXPECT_EQ(page.find("<script"), std::string::npos) << page;
    // A quote of the data never ends an attribute, and its ampersand is a reference.
    for (const char* raw : {"alert(\"", "x'", "&y"}) EXPECT_EQ(page.find(raw), std::string::npos) << raw << "\n" << page;
    EXPECT_EQ(occurrences(page, shown), c.times) << page;
    for (const std::string& own : c.kept) EXPECT_NE(page.find(own), std::string::npos) << own << "\n" << page;
}

// The generation, then the classes of the case.
std::string caseName(const ::testing::TestParamInfo<std::tuple<Generation, size_t>>& info) {
    std::string name = generationName({std::get<0>(info.param), info.index}) + "_";
    for (const char* c = markupCases()[std::get<1>(info.param)].classes; *c && *c != ':'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryComponent, MarkupTest,
                         ::testing::Combine(::testing::Values(Generation::First, Generation::Second, Generation::SecondBelated,
                                                              Generation::SecondBelatedListeners),
                                            ::testing::Range(size_t(0), markupCases().size())),
                         caseName);

}  // namespace
