/*
 * Checks template formatting directly on a Record, then the handle functions over a
 * RecordingSession. The second test follows the life of the handles: opened, used, closed, and
 * then refused.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/installer/installer.h"
#include "platform/installer/tests/recording_session.h"

using namespace quellon::installer;

using FakeSession = quellon::installer::testing::RecordingSession;

TEST(InstallerLayer, FormatsTemplatesWithFieldsAndProperties) {
    FakeSession s;
    s.properties["INSTALLDIR"] = "/opt/q";
    Record r(2);
    r.setText(1, "one");
    r.setInteger(2, 513);
    // Field 3 is beyond the record and NotSet is no property, so both give the empty text; a
    // bracket that is not closed stays as it is.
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
    // The table is shared by the whole process, so the count is compared with its starting value
    // and not with 0.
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
    // A record made for one field has fields 0 and 1, so 2 is out of range.
    EXPECT_EQ(recordSetString(rec, 2, "beyond"), kInvalidParameter);
    EXPECT_EQ(formatRecord(install, rec, v), kSuccess);
    EXPECT_EQ(v, "1!");
    EXPECT_EQ(processMessage(install, kMessageWarning | kBoxIconWarning, rec), kAnswerOk);
    EXPECT_EQ(showBox(install, "text", "caption", kBoxIconInformation), kAnswerOk);
    ASSERT_EQ(s->messages.size(), 2u);
    // 0x03000000 with 0x40 prints as 03000040; the box's record lacks fields 2 and 3, which leaves
    // nothing after the last bars.
    EXPECT_EQ(s->messages[1], "03000040 text|caption||");
    EXPECT_FALSE(getMode(install, kRunModeRollback));
    s->rollback = true;
    EXPECT_TRUE(getMode(install, kRunModeRollback));

    // The failed openView gave no handle, so there are three to close.
    for (Handle h : {rec, db, install}) EXPECT_EQ(closeHandle(h), kSuccess);
    EXPECT_EQ(openHandleCount(), before);
    EXPECT_EQ(closeHandle(install), kInvalidHandle);
    EXPECT_EQ(getProperty(install, "A", v), kInvalidHandle);
    EXPECT_EQ(recordSetString(db, 0, "x"), kInvalidHandle);  // a handle of another kind
}
