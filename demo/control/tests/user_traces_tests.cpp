// What a user leaves in the session's pages goes when he leaves: every kind of
// box the session made returns to its tag's value, and the demo's own
// components hear that he left.
#include <gtest/gtest.h>

#include "components/basic/tests/comp_fakes.h"
#include "demo/control/user_traces.h"
#include "components/data/cbrowse.h"
#include "components/data/ccell.h"
#include "components/data/cdetail.h"
#include "components/data/cdetailrow.h"
#include "components/data/ckeyset.h"
#include "components/data/cnavigator.h"
#include "components/data/crow.h"
#include "platform/automation/factory.h"

using quellon::Variant;

TEST(UserTraces, EveryMadeBoxReturnsToItsTagsValueAndTheDemosOwnComponentsHearTheUserLeft) {
    Harness h;
    struct Case {
        const char* progId;
        const char* name;
        Fields tag;
        const char* property;
        Variant typed, back;
    };
    const std::vector<Case> cases = {
        {"QApComp.CEdit", "qty", {{"text", "1"}}, "text", Variant("5"), Variant("1")},
        {"QApComp.CEdit", "date", {}, "text", Variant("15.1.2020"), Variant("")},
        {"QApComp.CTextArea", "note", {}, "text", Variant("typed"), Variant("")},
        {"QApComp.CChoice", "ship", {{"option1", "1"}, {"option2", "2"}, {"selected", "1"}}, "selected", Variant("2"), Variant("1")},
        {"QApComp.CRadioPanel", "kind", {{"selected", "a"}}, "selected", Variant("b"), Variant("a")},
        {"QApComp.CCheckBox", "terms", {}, "checked", Variant(true), Variant(false)},
        {"QApComp.CCheckBox2", "news", {{"checked", "true"}}, "checked", Variant(false), Variant(true)},
    };
    // The session's rows: each box, a component of the demo's own, and a label, which holds no input.
    const int32_t n = static_cast<int32_t>(cases.size());
    quellon::SafeArray rows = quellon::SafeArray::matrix(0, n + 1, 0, 3);
    auto row = [&](int32_t r, const char* progId, const char* name, const Fields& tag) {
        quellon::Object& c = h.create(progId, name, tag);
        rows.at(r, 0) = progId;
        rows.at(r, 1) = name;
        rows.at(r, 2) = Variant(quellon::Ref<quellon::Object>(&c));
        rows.at(r, 3) = tableOf(tag);
        return &c;
    };
    std::vector<quellon::Object*> boxes;
    for (int32_t i = 0; i < n; ++i) {
        const Case& c = cases[static_cast<size_t>(i)];
        boxes.push_back(row(i, c.progId, c.name, c.tag));
        boxes.back()->put(c.property, c.typed);
    }
    row(n, "QApComp.CEdit", "form", {});
    rows.at(n, 0) = "QuellonDemo.OrderForm";
    quellon::Object* label = row(n + 1, "QApComp.CLabel", "said", {{"translate", "false"}});
    label->put("text", "shown");
    h.session->madeComponents = Variant(std::move(rows));
    h.session->sent.clear();

    EXPECT_TRUE(forgetUserInputs(*h.session, Variant()));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(boxes[i]->get(cases[i].property).toText(), cases[i].back.toText()) << cases[i].progId << " " << cases[i].name;
    EXPECT_EQ(label->get("text").toText(), "shown");
    ASSERT_EQ(h.session->sent.size(), 1u);
    EXPECT_EQ(h.session->sent[0].id, USER_LEFT);
    EXPECT_EQ(h.session->sent[0].receiver, "form");

    // A session that cannot list its components (here an object that is none) says so.
    EXPECT_FALSE(forgetUserInputs(*label, Variant()));
}

namespace {

// A posted request that counts who reads its fields, and answers none.
class CountingRequest final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<CountingRequest>("Test.CountingRequest", "{3E6B1F0C-2D47-4A85-B9C1-6F0E2D3A4B51}")
                .get("contentFields", 1, &CountingRequest::contentFields);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    Variant contentFields() {
        ++reads;
        return tableOf({});
    }
    int reads = 0;
};

}  // namespace

// Every component class the system delivers is one the logout knows, and it knows as taking
// a post each one that reads a post's fields: a class added or changed to take a post without
// the logout putting it back fails here.
TEST(UserTraces, TheLogoutKnowsEveryComponentClassAndEachThatTakesAPost) {
    Harness h;
    const quellon::ClassInfo* dataClasses[] = {
        &TCKeySet::staticClassInfo(), &TCNavigatorPanel::staticClassInfo(), &TCRow::staticClassInfo(),
        &TCHeaderRow::staticClassInfo(), &TCBrowse::staticClassInfo(), &TCCell::staticClassInfo(),
        &TCDetailRow::staticClassInfo(), &TCDetail::staticClassInfo()};
    for (const quellon::ClassInfo* c : dataClasses) quellon::registerClassObject(*c);
    const char* classes[] = {"QApComp.CPanel", "QApComp.CImgButton", "QApComp.CLabel", "QApComp.CEdit",
                             "QApComp.CTextArea", "QApComp.CButton", "QApComp.CCheckBox", "QApComp.CCheckBox2",
                             "QApComp.CRadioPanel", "QApComp.CChoice", "QApComp.CLocalizer", "QApComp.CLangPanel",
                             "QApComp.CUser"};
    std::vector<std::string> progIds(std::begin(classes), std::end(classes));
    for (const quellon::ClassInfo* c : dataClasses) progIds.push_back(c->progId());
    int posting = 0;
    for (const std::string& progId : progIds) {
        quellon::Ref<quellon::Object> c = quellon::createObject(progId);
        quellon::Ref<CountingRequest> request = quellon::make<CountingRequest>();
        try {
            c->call("init", {h.globals, "c", tableOf({})});
        } catch (const std::exception&) {
            // Some want more of their tag than nothing; the post is read before any of it is used.
        }
        try {
            h.send(*c, 40, request);
        } catch (const std::exception&) {
        }
        // Ended as the session ends it: the localizer is killed, a component released.
        if (progId == "QApComp.CLocalizer") c->call("kill");
        else h.send(*c, 80);
        const bool reads = request->reads > 0;
        posting += reads;
        ASSERT_TRUE(takesPost(progId).has_value()) << progId << " is not known to the logout";
        EXPECT_EQ(*takesPost(progId), reads) << progId;
    }
    // The detection itself works: the boxes, buttons, panels and the navigator read posts.
    EXPECT_EQ(posting, 11);
    EXPECT_FALSE(takesPost("Test.Unknown").has_value());
}

// A component of a class the logout does not know may keep what the user left: it says so.
TEST(UserTraces, AComponentOfAClassItDoesNotKnowIsLoggedAsAnError) {
    Harness h;
    quellon::SafeArray rows = quellon::SafeArray::matrix(0, 0, 0, 3);
    quellon::Object& c = h.create("QApComp.CLabel", "odd", {});
    rows.at(0, 0) = "Other.Widget";
    rows.at(0, 1) = "odd";
    rows.at(0, 2) = Variant(quellon::Ref<quellon::Object>(&c));
    rows.at(0, 3) = tableOf({});
    h.session->madeComponents = Variant(std::move(rows));
    EXPECT_FALSE(forgetUserInputs(*h.session, Variant()));
    ASSERT_EQ(h.session->logged.size(), 1u);
    EXPECT_NE(h.session->logged[0].find("Other.Widget"), std::string::npos) << h.session->logged[0];
}
