// Default (ISCNav20a): key sets and pages of any table, with filters in the
// tester's syntax; no input box and never a shop user's password.
#include "modules/shop/tests/shop_fixture.h"

namespace quellon::modules::testing {
namespace {

using shop::Default;

class TesterTest : public ShopFixture {
protected:
    Variant keys(std::initializer_list<std::pair<const char*, Variant>> params) {
        return m->call("SelectKeySet", {"GetKeySet", table(params)});
    }
    Variant page(std::initializer_list<std::pair<const char*, Variant>> params, Variant fields) {
        return m->call("SelectResultSet", {"GetPage", table(params), Variant(), std::move(fields)});
    }
    Ref<Default> m = module<Default>();
};

TEST_F(TesterTest, KeySetsAndPagesOfAnyTable) {
    EXPECT_EQ(figures(keys({{"TableNo", "14"}, {"FieldNo", 1}})), "BLUE,RED");
    EXPECT_EQ(figures(keys({{"TableNo", 27}, {"FieldNo", 1}, {"Filter", "11:RESALE;54:No"}})), "I1");
    EXPECT_EQ(figures(keys({{"TableNo", 27}, {"FieldNo", 1}, {"Filter", "1:I2,I3"}})), "I2,I3");
    EXPECT_EQ(figures(keys({{"TableNo", 18}, {"FieldNo", 1}, {"Filter", "45:"}, {"Key", "Key18:1"}})), "C1,C3,C4");
    EXPECT_EQ(figures(page({{"TableNo", 14}, {"Filter", "1:RED"}}, ids({"norm.2", "calc.x", "norm.1"}))),
              "Red warehouse,RED");
    // The web users' passwords never come back.
    EXPECT_EQ(figures(page({{"TableNo", 50005}, {"Filter", "1:jdoe,anna"}}, ids({"norm.1", "norm.2", "norm.3"}))),
              "anna,,C2;jdoe,,C1");
    EXPECT_THAT(logged(), IsEmpty());
}

// No command returns, filters on or sorts by the password of any web-user
// table: the shop's, which the application names, and the back office's in
// the same ERP, which it does not.
TEST_F(TesterTest, NoCommandTellsAWebUsersPassword) {
    initList->add("KeyByPassword", "2,1");
    const std::string refused = " (the web users' password) cannot be loaded";
    struct Case {
        const char* member;
        int table;
        Variant fieldNo;
        const char* filter;
        const char* key;
    };
    const Case cases[] = {
        {"SelectKeySet", 50005, 2, "", ""},
        {"SelectKeySet", 50005, 1, "2:Secret", ""},
        {"SelectKeySet", 50005, 1, "", "KeyByPassword"},
        {"SelectKeySet", 50000, 2, "", ""},
        {"SelectKeySet", 50000, 1, "1:boss;2:Top*", ""},
        {"SelectResultSet", 50005, Variant(), "2:Secret", ""},
        {"SelectResultSet", 50005, Variant(), "", "KeyByPassword"},
        {"SelectResultSet", 50000, Variant(), "2:TopSecret", ""},
    };
    for (const Case& c : cases) {
        Variant params = table({{"TableNo", c.table}, {"FieldNo", c.fieldNo}, {"Filter", c.filter}, {"Key", c.key}});
        Variant answer = std::string(c.member) == "SelectKeySet"
                             ? m->call("SelectKeySet", {"GetKeySet", params})
                             : m->call("SelectResultSet", {"GetPage", params, Variant(), ids({"norm.1"})});
        EXPECT_TRUE(answer.isEmpty()) << c.table << " " << c.filter << c.key;
        EXPECT_EQ(errorText(), "Field 2 of table " + std::to_string(c.table) + refused);
    }
    // A page of either table keeps its password column, empty.
    EXPECT_EQ(figures(page({{"TableNo", 50000}}, ids({"norm.1", "norm.2", "norm.8"}))), "boss,,Boss;clerk,,Clerk");
    // Field 2 of a table that holds no users is read as ever.
    EXPECT_EQ(figures(keys({{"TableNo", 14}, {"FieldNo", 2}, {"Filter", "2:Red*"}})), "Red warehouse");
}

TEST_F(TesterTest, FailuresAndTheInformationWithoutInputBox) {
    EXPECT_TRUE(keys({{"TableNo", "x"}, {"FieldNo", 1}}).isEmpty());
    EXPECT_EQ(errorText(), "No table selected");
    EXPECT_TRUE(keys({{"TableNo", 14}}).isEmpty());
    EXPECT_EQ(errorText(), "No field selected");
    EXPECT_TRUE(page({{"TableNo", 14}}, ids({"calc.x"})).isEmpty());
    EXPECT_EQ(errorText(), "Parameter 'Fields' cannot be empty");
    EXPECT_TRUE(m->call("SelectResultSet", {"Nothing", table({}), Variant(), Variant()}).isEmpty());
    EXPECT_EQ(errorText(), "Parameter 'Fields' cannot be empty");
    EXPECT_TRUE(page({{"TableNo", 99999}}, ids({"norm.1"})).isEmpty());
    EXPECT_THAT(errorText(), HasSubstr("(GetRecordsetCols, Table 99999)"));
    EXPECT_THAT(logged().back(), HasSubstr("3|ISCNav20a.Default.SelectResultSet.GetPage|"));

    Variant info = m->call("GetCommandInfo", {"GetPage"});
    EXPECT_EQ(info.object()->call("getValueByKey", {"Fields"}).object()->call("count"), Variant(0));
    EXPECT_EQ(info.object()->call("getValueByKey", {"Params"}).object()->call("count"), Variant(3));
}

}  // namespace
}  // namespace quellon::modules::testing
