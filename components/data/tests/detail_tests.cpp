// The detail: cells made from its own template's tags, detail rows that
// register with it, the record it reads for the key set's current key, and
// the release of the cells it made.
#include <gtest/gtest.h>

#include <algorithm>

#include "components/data/ccell.h"
#include "components/data/tests/data_fakes.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

namespace {

class DetailTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.session->texts = {{"lbl.norm.1", "Code"}, {"lbl.norm.2", "Name"}, {"lbl.norm.3", "Price"}};
        h.host->records["K,1"] = {{"norm.1", "K,1"}, {"norm.2", "Tea & <b>cake</b>"}, {"norm.3", int32_t(250000)}};
        h.host->records["K2"] = {{"norm.1", "K2"}, {"norm.2", "Scones"}, {"norm.3", int32_t(5)}};
        ks = &h.create("QApDataComp.CKeySet", "ks");
        ks->call("fillKeySet", {textArray({"K,1", "K2"}, 1)});
    }
    quellon::Object& detail(Fields params = {}) {
        params.insert(params.end(), {{"keyset", "ks"}, {"commandName", "Item"}, {"messageReceiver", "rcv"}});
        return h.create("QApDataComp.CDetail", "det.dt", params);
    }
    // The detail's template: the tags reach onHTMLTagInit once, then each rendering.
    const std::vector<std::pair<std::string, Fields>> form = {
        {"header", {{"key", "norm.1"}, {"textPrefix", "lbl."}}},
        {"value", {{"key", "norm.1"}, {"visible", "false"}, {"format", "ignored"}}},
        {"header", {{"key", "norm.2"}, {"textPrefix", "lbl."}}},
        {"value", {{"key", "norm.2"}}},
        {"value", {{"key", "norm.3"}}},
        {"header", {{"key", ""}}},
        {"other", {{"key", "norm.1"}}},
    };
    void initTags(quellon::Object& d) {
        for (const auto& [name, params] : form) d.call("onHTMLTagInit", {name, tableOf(params)});
    }
    std::string render(quellon::Object& d) {
        h.send(d, 60);
        if (!d.get("visible").toBool()) return "(hidden)";
        std::string out;
        for (const auto& [name, params] : form) out += "[" + h.tag(d, name, params) + "]";
        return out;
    }
    DataHarness h;
    quellon::Object* ks = nullptr;
};

TEST_F(DetailTest, CellsOfItsOwnTemplate) {
    auto& d = detail();
    initTags(d);
    h.send(d, 30);  // loads already here
    EXPECT_EQ(h.host->calls, 1);
    EXPECT_EQ(h.host->lastKeyset, "K,1");  // the detail's key goes as it is, commas included
    EXPECT_EQ(h.host->lastFields, (std::vector<std::string>{"norm.1", "norm.2", "norm.3"}));
    // The value tag after a header tag of the same key only hides the value.
    EXPECT_EQ(render(d), "[Code][][Name][Tea &amp; &lt;b&gt;cake&lt;/b&gt;][250&nbsp;000][][]");
    EXPECT_EQ(h.host->calls, 1);
    EXPECT_EQ(h.sent(), std::vector<std::string>{"440:rcv:0"});
    ks->call("gotoNextKey");
    EXPECT_EQ(render(d), "[Code][][Name][Scones][5][][]");
    EXPECT_EQ(h.host->lastKeyset, "K2");
    EXPECT_TRUE(d.call("getHeaderCell", {"norm.1"}).isEmpty());
    EXPECT_TRUE(d.call("getDataCell", {"norm.1"}).isEmpty());
    EXPECT_TRUE(h.log->lines.empty()) << ::testing::PrintToString(h.log->lines);
}

TEST_F(DetailTest, TheRecordedTagsStayAsTheyCame) {
    auto& d = detail();
    auto valueTag = tableOf({{"key", "norm.2"}, {"visible", "false"}});
    d.call("onHTMLTagInit", {"value", valueTag});
    auto& other = h.create("QApDataComp.CDetail", "det2.dt", {{"keyset", "ks"}});
    other.call("onHTMLTagInit", {"value", valueTag});
    quellon::Object& t = quellon::objectOf(valueTag);
    EXPECT_EQ(t.call("count").toI4(), 2);
    EXPECT_EQ(t.call("getValueByKey", {"visible"}).toText(), "false");
    h.send(other, 30);
    EXPECT_EQ(h.tag(other, "value", {{"key", "norm.2"}}), "");  // hidden in the second detail too
}

TEST_F(DetailTest, DetailRowsChooseTheFields) {
    auto& d = detail({{"user", "user"}});
    initTags(d);
    // Two rows, each with a caption cell and a value cell of its own template.
    std::vector<quellon::Object*> rows, captions, valueCells;
    const char* keys[] = {"norm.3", "norm.2"};
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i + 1);
        rows.push_back(&h.create("QApDataComp.CDetailRow", "row" + n + ".rt", {}, "det.dt"));
        captions.push_back(&h.create("QApDataComp.CCell", "cap" + n + ".ct",
                                     {{"key", keys[i]}, {"textPrefix", "lbl."}, {"levelFormat", "1:none"}}, "row" + n + ".rt"));
        valueCells.push_back(&h.create("QApDataComp.CCell", "val" + n + ".vt", {}, "row" + n + ".rt"));
        captions.back()->call("onHTMLTagInit", {"header", tableOf({})});
        valueCells.back()->call("onHTMLTagInit", {"value", tableOf({})});
    }
    // With one cell the row shows its own flag and waits for the other.
    h.send(*rows[0], 30);
    h.send(*captions[0], 30);
    EXPECT_TRUE(rows[0]->get("visible").toBool());
    EXPECT_TRUE(rows[0]->get("dataCell").isEmpty());
    for (auto* c : {captions[1], valueCells[0], valueCells[1]}) h.send(*c, 30);
    h.send(d, 30);
    EXPECT_EQ(h.host->lastFields, (std::vector<std::string>{"norm.3", "norm.2"}));
    Ref<FakeUser> user = quellon::make<FakeUser>();
    user->level = 2;
    h.session->components["user"] = user;
    std::string out;
    for (int i = 0; i < 2; ++i) {
        rows[i]->put("repeatIndex", "");
        h.send(d, 60);
        out += h.tag(*rows[i], "TR", {{"class", "line"}}) + h.tag(*captions[i], "header") + ":" + h.tag(*valueCells[i], "value");
    }
    EXPECT_EQ(out, "<tr class=line>Price:250&nbsp;000<tr class=line>Name:Tea &amp; &lt;b&gt;cake&lt;/b&gt;");
    // The value cell took the caption's settings, its level format too: level 1 hides both.
    user->level = 1;
    EXPECT_FALSE(rows[0]->get("visible").toBool());
    EXPECT_EQ(h.tag(*valueCells[0], "value"), "");
    rows[1]->put("visible", false);
    EXPECT_FALSE(captions[1]->get("visible").toBool());
    // Registering again keeps the row once.
    for (auto* c : {captions[0], valueCells[0]}) h.send(*c, 30);
    h.send(d, 60);
    EXPECT_EQ(h.host->lastFields.size(), 2u);
}

TEST_F(DetailTest, NoCurrentKeyShowsTheNoDataPanel) {
    Ref<quellon::Object> panel = &h.create("QApDataComp.CKeySet", "nodata");
    auto& d = detail({{"noDataPanel", "nodata"}});
    initTags(d);
    ks->call("clear");
    h.send(d, 30);
    EXPECT_EQ(render(d), "(hidden)");
    EXPECT_TRUE(panel->get("visible").toBool());
    EXPECT_EQ(h.host->calls, 0);
    ks->call("fillKeySet", {textArray({"K2"}, 1)});
    EXPECT_NE(render(d), "(hidden)");
    EXPECT_FALSE(panel->get("visible").toBool());
}

TEST_F(DetailTest, AnswersThatDoNotFitTheRecord) {
    auto& d = detail();
    initTags(d);
    // A module host that raises: logged, nothing loaded, asked values are warned about.
    h.host->fail = true;
    h.send(d, 30);
    EXPECT_TRUE(d.call("getBindValue", {"norm.1", 0}).isEmpty());
    EXPECT_EQ(h.log->lines, (std::vector<std::string>{"3|TCDetail.load.3| [Error message: module host broke]",
                                                      "2|TCDetail.getBindValue.1|Items of CDetail are not loaded (bindkey: norm.1)"}));
    h.log->lines.clear();
    h.host->fail = false;
    h.host->extraColumns = 1;
    h.send(d, 30);
    EXPECT_EQ(h.log->lines.size(), 1u);
    EXPECT_EQ(h.log->lines.at(0).substr(0, 20), "3|TCDetail.load.3| [");
    // The fields before the extra column are there.
    EXPECT_EQ(h.tag(d, "value", {{"key", "norm.3"}}), "250&nbsp;000");
    h.host->extraColumns = 0;
    h.host->answer = Variant(SafeArray::matrix(0, -1, 0, 2));  // no row at all
    d.call("update");
    EXPECT_EQ(render(d), "[Code][][Name][&nbsp;][&nbsp;][][]");
    h.host->answer = Variant();
    h.host->records["K,1"]["norm.2"] = quellon::Bytes{1, 2, 3};
    d.call("update");
    render(d);
    render(d);
    EXPECT_EQ(h.blob->calls, 2);  // an image is made again before every rendering
}

// A read for the next key that fails, or answers no record, never shows the record read before; one
// that raised is told to the message receiver with its code (DATA_UNREAD).
TEST_F(DetailTest, ARecordIsNeverShownForAKeyItWasNotReadFor) {
    struct Case {
        const char* what;
        Variant answer;
        bool fail;
    };
    const Case cases[] = {{"raises", Variant(), true}, {"no array", Variant("none"), false}, {"one dimension", textArray({"x"}), false}};
    for (const Case& c : cases) {
        auto& d = detail();
        d.put("messageReceiver", "pc");
        initTags(d);
        h.send(d, 30);
        ks->call("gotoFirstKey");
        h.host->answer = Variant();
        h.host->fail = false;
        ASSERT_NE(render(d).find("Tea &amp;"), std::string::npos) << c.what;
        ks->call("gotoNextKey");
        h.host->answer = c.answer;
        h.host->fail = c.fail;
        h.session->sent.clear();
        const std::string shown = render(d);
        EXPECT_EQ(shown.find("Tea &amp;"), std::string::npos) << c.what << ": " << shown;
        const std::vector<std::string> sent = h.sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "445:pc:" + std::to_string(quellon::E_FAIL)), c.fail ? 1 : 0) << c.what;
        EXPECT_TRUE(d.call("getBindValue", {"norm.2", 0}).isEmpty()) << c.what;
        // The next rendering reads again, and shows the key's own record.
        h.host->answer = Variant();
        h.host->fail = false;
        EXPECT_NE(render(d).find("Scones"), std::string::npos) << c.what;
    }
}

TEST_F(DetailTest, ReleaseReachesEachCellItMadeOnce) {
    const int32_t before = TCCell::staticClassInfo().liveObjects();
    const int32_t sessionRefs = h.session->refCount();
    {
        Ref<quellon::Object> d = quellon::createObject("QApDataComp.CDetail");
        d->call("init", {h.globals, "det.dt", tableOf({{"keyset", "ks"}})});
        initTags(*d);
        EXPECT_EQ(TCCell::staticClassInfo().liveObjects(), before + 3);  // norm.1, norm.2, norm.3
        h.send(*d, 30);
        h.send(*d, 80);
    }
    EXPECT_EQ(TCCell::staticClassInfo().liveObjects(), before);
    EXPECT_EQ(h.session->refCount(), sessionRefs);
}

}  // namespace
