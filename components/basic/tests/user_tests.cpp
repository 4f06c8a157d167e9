/*
 * Exercises the user component on its own in a harness session, with a fake module host giving the
 * answers to login. Most tests set commandFields, put a one-row answer in answerOverride, call
 * login, and then check the level, the attributes, the messages sent and the log. Others link
 * edits to the user and check that their visibility follows its level. The fake host's settings
 * are static and shared by the tests, so the fixture resets them.
 */
#include <gtest/gtest.h>

#include "components/basic/tests/comp_fakes.h"
#include "platform/automation/tests/by_name_only.h"

using quellon::SafeArray;
using quellon::Variant;

namespace {

constexpr int32_t ACCESS_LEVEL_CHANGED = 200;

class UserTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.session->moduleHost = quellon::make<TestModuleHost>();
        TestModuleHost::fail = false;
    }
    void TearDown() override { TestModuleHost::answerOverride = Variant(); }
    // Builds an answer of one row with both bounds starting at 1: row({"anna", 7}) has "anna" at
    // (1, 1) and 7 at (1, 2). Columns match commandFields by position.
    static Variant row(std::vector<Variant> values) {
        SafeArray a = SafeArray::matrix(1, 1, 1, static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) a.at(1, static_cast<int32_t>(i + 1)) = values[i];
        return Variant(std::move(a));
    }
    quellon::Object& user(const Fields& params = {{"messageReceiver", "main.main"}}) {
        auto& u = h.create("QApComp.CUser", "user", params);
        // The key is in lower case while the tests name the field F2, so each level read through
        // it also checks that case is ignored.
        u.put("accessLevelKey", "f2");
        return u;
    }
    Harness h;
};

TEST_F(UserTest, NewUser) {
    auto& u = user();
    // Before any login the level is 0; -1 is kept for a logout or a login that gave no level.
    EXPECT_EQ(u.get("accessLevel").toI4(), 0);
    EXPECT_EQ(u.call("getResponse").toText(), "<b>Access level:</b> 0");
}

TEST_F(UserTest, LoginReadsTheFirstRow) {
    auto& u = user();
    u.put("commandFields", quellon::makeArray({"F1", "F2"}));
    TestModuleHost::answerOverride = row({"anna", 7});
    EXPECT_TRUE(u.call("login", {"anna", "pw"}).toBool());
    EXPECT_EQ(u.get("accessLevel").toI4(), 7);
    quellon::Object& attributes = quellon::objectOf(u.get("attributes"));
    EXPECT_EQ(attributes.call("getValueByKey", {"F1"}).toText(), "anna");
    EXPECT_EQ(attributes.call("getValueByKey", {"f2"}).toI4(), 7);
    EXPECT_EQ(h.session->sent, (std::vector<Sent>{{ACCESS_LEVEL_CHANGED, "main.main", 1, "7"}}));
    EXPECT_TRUE(h.log->lines.empty());
}

// A component follows the level of the user it is linked to as the level
// changes, and reads the new user's once the link moves to another object.
TEST_F(UserTest, ComponentsFollowTheLevelOfTheirUser) {
    auto& u = user();
    u.put("commandFields", quellon::makeArray({"F1", "F2"}));
    auto& ed = h.create("QApComp.CEdit", "ed", {{"user", "user"}, {"visibleAccessLevel", "5"}});
    h.send(ed, 30);
    EXPECT_FALSE(ed.get("visible").toBool());
    TestModuleHost::answerOverride = row({"anna", 7});
    ASSERT_TRUE(u.call("login", {"anna", "pw"}).toBool());
    EXPECT_TRUE(ed.get("visible").toBool());
    u.call("logout");
    EXPECT_FALSE(ed.get("visible").toBool());
    auto other = h.addUser(9);
    // The name is the same as before, but setting it again makes the edit look the user up anew
    // and find the one with level 9.
    ed.put("user", "user");
    EXPECT_TRUE(ed.get("visible").toBool());
    // No message follows this change, so visible has to ask the linked user at each read: 9 passes
    // the limit of 5 and 4 does not.
    other->level = 4;
    EXPECT_FALSE(ed.get("visible").toBool());
}

// A user component of another process, read by name, decides as the own one.
TEST_F(UserTest, AUserReachedByNameDecidesAsTheOwnOne) {
    auto& u = user();
    u.put("commandFields", quellon::makeArray({"F1", "F2"}));
    TestModuleHost::answerOverride = row({"anna", 7});
    ASSERT_TRUE(u.call("login", {"anna", "pw"}).toBool());
    const Variant own = h.session->components["user"];
    // The wrapper stands for the same user object, so both ways of reaching it must report level
    // 7.
    const Variant byName(quellon::make<quellon::doubles::ByNameOnly>(own.object()));
    auto& shown = h.create("QApComp.CEdit", "shown", {{"user", "user"}, {"visibleAccessLevel", "7"}});
    auto& hidden = h.create("QApComp.CEdit", "hidden", {{"user", "user"}, {"visibleAccessLevel", "8"}});
    std::vector<bool> seen[2];
    for (int reachedByName : {0, 1}) {
        h.session->components["user"] = reachedByName ? byName : own;
        // Message 30 goes to both edits after each swap, before their visibility is read, so that
        // neither decides by the user it was linked to before.
        h.send(shown, 30);
        h.send(hidden, 30);
        seen[reachedByName] = {shown.get("visible").toBool(), hidden.get("visible").toBool()};
    }
    // Level 7 meets the limit 7 but not 8. Fixing the first result matters, as two equally wrong
    // results would pass the comparison that follows.
    EXPECT_EQ(seen[0], (std::vector<bool>{true, false}));
    EXPECT_EQ(seen[1], seen[0]);
}

TEST_F(UserTest, LoginEdgeCasesAndTheirLogLines) {
    // The result and the level are separate outcomes. Text in the level column still logs in, with
    // level 0. With three fields and two columns, F2 has no value, which gives -1 and a log line.
    // A field list that is empty or a matrix makes login return false. If the key is not among the
    // fields, the level is -1 and nothing is logged.
    struct Case {
        Variant fields;
        Variant answer;
        bool result;
        int32_t level;
        std::string logLine;
    } cases[] = {
        {quellon::makeArray({"F1", "F2"}), row({"anna", "abc"}), true, 0,
         "3|CUser.login.1|Type of field \"access level\" must be \"Integer\". [accessLevelKey: f2]"},
        {quellon::makeArray({"F1", "F3", "F2"}), row({"anna", 3}), true, -1, "3|CUser.login.4|Internal error."},
        {Variant(), row({"anna", 3}), false, -1,
         "3|CUser.login.3|The attribute \"commandFields\" must be one-dimensional array."},
        {Variant(SafeArray::matrix(0, 0, 0, 1)), row({"anna", 3}), false, -1,
         "3|CUser.login.2|The attribute \"commandFields\" must be one-dimensional array."},
        {quellon::makeArray({"F1"}), row({"anna"}), true, -1, ""},
    };
    for (const Case& c : cases) {
        h.log->lines.clear();
        h.session->sent.clear();
        auto& u = user();
        u.put("commandFields", c.fields);
        TestModuleHost::answerOverride = c.answer;
        EXPECT_EQ(u.call("login", {"anna", "pw"}).toBool(), c.result) << c.logLine;
        EXPECT_EQ(u.get("accessLevel").toI4(), c.level) << c.logLine;
        EXPECT_EQ(h.log->lines, c.logLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logLine});
        // The receiver is told the level in every case, even where login returned false.
        EXPECT_EQ(h.session->sent, (std::vector<Sent>{{ACCESS_LEVEL_CHANGED, "main.main", 1, std::to_string(c.level)}}));
    }
}

TEST_F(UserTest, AnswerWithoutRowsFailsTheCall) {
    auto& u = user();
    u.put("commandFields", quellon::makeArray({"F1"}));
    // An upper bound of -1 under a lower bound of 0 makes an array with one column and no rows.
    // Unlike the cases above, this one throws and sends no message, though the level still ends at
    // -1.
    TestModuleHost::answerOverride = Variant(SafeArray::matrix(0, -1, 0, 0));
    EXPECT_THROW(u.call("login", {"anna", "pw"}), quellon::AutomationError);
    EXPECT_EQ(u.get("accessLevel").toI4(), -1);
    EXPECT_TRUE(h.session->sent.empty());
}

TEST_F(UserTest, LogoutWithoutReceiverSendsNothing) {
    // Without a messageReceiver neither the login nor the logout has anyone to tell, yet the level
    // and the attributes must change all the same.
    auto& u = user({});
    u.put("commandFields", quellon::makeArray({"F1", "F2"}));
    TestModuleHost::answerOverride = row({"anna", 4});
    ASSERT_TRUE(u.call("login", {"anna", "pw"}).toBool());
    u.call("logout");
    EXPECT_EQ(u.get("accessLevel").toI4(), -1);
    EXPECT_EQ(quellon::objectOf(u.get("attributes")).call("count").toI4(), 0);
    EXPECT_TRUE(h.session->sent.empty());
}

}  // namespace
