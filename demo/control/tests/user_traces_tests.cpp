// What a user leaves in the session's pages goes when he leaves: every kind of
// box the session made returns to its tag's value, and the demo's own
// components hear that he left.
#include <gtest/gtest.h>

#include "components/basic/tests/comp_fakes.h"
#include "demo/control/user_traces.h"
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
