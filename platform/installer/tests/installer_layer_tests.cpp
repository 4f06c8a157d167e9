#include <gtest/gtest.h>

#include <map>

#include "platform/installer/installer.h"

using namespace quellon::installer;

namespace {

class FakeSession : public Session {
public:
    std::map<std::string, std::string, std::less<>> properties;
    std::vector<std::pair<uint32_t, std::string>> messages;
    std::string property(std::string_view name) override {
        auto it = properties.find(name);
        return it == properties.end() ? "" : it->second;
    }
    uint32_t setProperty(std::string_view name, std::string_view value) override {
        properties[std::string(name)] = value;
        return 0;
    }
    std::unique_ptr<View> openView(std::string_view, uint32_t& error) override {
        error = kBadQuerySyntax;
        return nullptr;
    }
    uint32_t doAction(std::string_view) override { return 0; }
    int32_t message(uint32_t kind, const Record& r) override {
        messages.emplace_back(kind, r.text(0) + "|" + r.text(1));
        return kAnswerOk;
    }
    bool mode(uint32_t runMode) override { return runMode == kRunModeRollback; }
};

}  // namespace

TEST(InstallerLayer, FormatsTemplatesWithFieldsAndProperties) {
    FakeSession s;
    s.properties["INSTALLDIR"] = "/opt/q";
    Record r(2);
    r.setText(1, "one");
    r.setInteger(2, 513);
    struct Case {
        const char* tmpl;
        const char* text;
    } cases[] = {
        {"[INSTALLDIR]/web", "/opt/q/web"}, {"[1]-[2]", "one-513"},     {"[3][NotSet]", ""},
        {"[\\[]x[\\]]", "[x]"},             {"no refs [ open", "no refs [ open"}, {"[]", "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatTemplate(c.tmpl, r, s), c.text) << c.tmpl;
}

TEST(InstallerLayer, HandlesReachTheSessionUntilClosed) {
    auto s = std::make_shared<FakeSession>();
    const size_t before = openHandleCount();
    Handle install = openSession(s);
    EXPECT_EQ(setProperty(install, "A", "1"), kSuccess);
    std::string v;
    EXPECT_EQ(getProperty(install, "A", v), kSuccess);
    EXPECT_EQ(v, "1");

    Handle db = getActiveDatabase(install);
    Handle view = 0;
    EXPECT_EQ(openView(db, "SELECT x FROM Missing", view), kBadQuerySyntax);
    EXPECT_EQ(view, 0u);

    Handle rec = createRecord(1);
    EXPECT_EQ(recordSetString(rec, 0, "[A]!"), kSuccess);
    EXPECT_EQ(recordSetString(rec, 2, "beyond"), kInvalidParameter);
    EXPECT_EQ(formatRecord(install, rec, v), kSuccess);
    EXPECT_EQ(v, "1!");
    EXPECT_EQ(processMessage(install, kMessageWarning | kBoxIconWarning, rec), kAnswerOk);
    EXPECT_EQ(showBox(install, "text", "caption", kBoxIconInformation), kAnswerOk);
    ASSERT_EQ(s->messages.size(), 2u);
    EXPECT_EQ(s->messages[1], std::make_pair(kMessageUser | kBoxIconInformation, std::string("text|caption")));
    EXPECT_TRUE(getMode(install, kRunModeRollback));

    for (Handle h : {rec, db, install}) EXPECT_EQ(closeHandle(h), kSuccess);
    EXPECT_EQ(openHandleCount(), before);
    EXPECT_EQ(closeHandle(install), kInvalidHandle);
    EXPECT_EQ(getProperty(install, "A", v), kInvalidHandle);
    EXPECT_EQ(recordSetString(db, 0, "x"), kInvalidHandle);  // a handle of another kind
}
