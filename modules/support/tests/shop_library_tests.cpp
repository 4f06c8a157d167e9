// The shop library's own binding, user information, filters and key lists.
#include <string>

#include "filter_parser.h"
#include "modules/support/price.h"
#include "modules/support/tests/shop_doubles.h"

namespace quellon::modules::testing {
namespace {

TEST_F(ShopTest, InitMakesThePriceCalculatorAndQuitKeepsTheParent) {
    // There is no price calculator until SetParent has run, since that is what triggers Init.
    EXPECT_EQ(shop.PriceObject(), nullptr);
    bindShop();
    ASSERT_NE(shop.PriceObject(), nullptr);
    EXPECT_TRUE(shop.initialized());

    // Quit lets go of both the price calculator and the connector.
    shop.Quit();
    EXPECT_FALSE(shop.initialized());
    EXPECT_EQ(shop.PriceObject(), nullptr);
    EXPECT_FALSE(shop.Connector());
    // The parent stays: Init reads its Globals again without a new SetParent.
    int reads = module->reads;
    EXPECT_TRUE(shop.Init());
    EXPECT_GT(module->reads, reads);
    EXPECT_NE(shop.PriceObject(), nullptr);
}

TEST_F(ShopTest, InitFailsAtTheMissingGlobalObjectUnderTheDeliverablesTitle) {
    // This overwrites the proxy that the fixture's constructor registered, so Init finds the name
    // but no object behind it.
    globals->add("NF20Gateway", Variant());
    // A second library is used because the log source has to carry the title of its own
    // deliverable, ISCNav20a.
    shop::CMLibrary other{shop::Deliverable::ISCNav20a};
    EXPECT_FALSE(other.SetParent(module));
    EXPECT_FALSE(other.initialized());
    EXPECT_EQ(other.PriceObject(), nullptr);
    EXPECT_THAT(lines(), ElementsAre(MatchesRegex("3\\|ISCNav20a\\.CMLibrary\\.Init\\|'NF20Gateway' not found \\(.+\\)")));
}

TEST_F(ShopTest, UserInfoWarnsOfAMissingCustomerNumberOnEveryCall) {
    bindShop();
    userInfo->add("webusers.1", "ANNA");
    // The customer number is read from "webusers.3", and blanks count as none. The error doesn't
    // stop the lookup: ANNA still comes back, and an unknown key gives Empty.
    userInfo->add("webusers.3", "  ");
    EXPECT_EQ(shop.UserInfo("webusers.1"), Variant("ANNA"));
    EXPECT_EQ(shop.UserInfo("18.24"), Variant());
    EXPECT_THAT(lines(), ElementsAre("3|ISCNav20.CMLibrary.UserInfo|Customer number is empty",
                                     "3|ISCNav20.CMLibrary.UserInfo|Customer number is empty"));

    log->lines.clear();
    userInfo->add("webusers.3", "C10000");
    EXPECT_EQ(shop.UserInfo("webusers.3"), Variant("C10000"));
    EXPECT_THAT(lines(), IsEmpty());

    // The entry is emptied after binding, and the next call notices it, so UserInfo looks the
    // object up in the globals each time.
    globals->add("UserInfo", Variant());
    EXPECT_EQ(shop.UserInfo("webusers.1"), Variant());
    EXPECT_THAT(lines(), ElementsAre("3|ISCNav20.CMLibrary.UserInfo|User information not found"));
}

TEST_F(ShopTest, CreateFilterMakesEveryKeyAnExactValue) {
    bindShop();
    struct Case {
        Variant values;
        const char* filter;
    };
    // Empty keys disappear together with their separator. A key with characters that mean
    // something in a filter is put in single quotes, so "A|B" stays one key and doesn't become
    // two.
    const Case cases[] = {
        {row({"A", "B", "C"}), "A|B|C"},
        {row({"", "B"}), "B"},
        {row({"A", ""}), "A"},
        {row({"(1)", "*", "A..Z", "A|B"}), "'(1)'|'*'|'A..Z'|'A|B'"},
        {Variant(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shop.CreateFilter(c.values), c.filter) << c.filter;
    EXPECT_THAT(lines(), IsEmpty());
    EXPECT_EQ(shop.CreateFilter("A"), "");
    EXPECT_THAT(lines(), ElementsAre("2|ISCNav20.CMLibrary.CreateFilter|Parameter 'AnArray' is not array"));

    // The ERP reads each such key as the one number it is.
    for (const char* key : {"*", "A..Z", "A|B"}) {
        // Feeding the filter to the real parser checks the quoting from the reader's side: the key
        // must come back as one plain comparison with its text unchanged.
        erp::ParsedFilter parsed = erp::parseFilter(shop.CreateFilter(row({key})));
        ASSERT_TRUE(parsed.tree) << key;
        EXPECT_EQ(parsed.tree->kind, erp::FilterNode::Kind::Compare) << key;
        EXPECT_FALSE(parsed.tree->low->wildcard) << key;
        EXPECT_EQ(parsed.tree->low->text, key);
    }
}

TEST_F(ShopTest, CreateFilterFromStringReadsTheTestersFilterSyntax) {
    bindShop();
    struct Case {
        const char* description;
        const char* rows;
    };
    // Parts end at a semicolon, and a part without a colon is dropped. A comma in a value becomes
    // "|". Spaces vanish from the field number, so "1 2" is 12, but stay in the value. A field
    // that is no number becomes 0, and halves round to the even neighbour: 2.5 gives 2 and 3.5
    // gives 4.
    const Case cases[] = {
        {"3:10000..20000;79:ab,cd", "(3,10000..20000),(79,ab|cd)"},
        {"5:", "(5,'')"},
        {"x:1", "(0,1)"},
        {"abc", "<empty>"},
        {" 1 : A ;", "(1, A )"},
        {"1 2:(A)", "(12,(A))"},
        {"1:a;b;;2:c", "(1,a),(2,c)"},
        {"2.5:x;3.5:y", "(2,x),(4,y)"},
        {"   ", "<empty>"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(shop.CreateFilterFromString(c.description)), c.rows) << c.description;
    Variant rows = shop.CreateFilterFromString("7:A");
    EXPECT_EQ(rows.array().at(0).array().at(0).type(), VarType::I4);
    EXPECT_THAT(lines(), IsEmpty());

    // The second field number doesn't fit in 32 bits. The valid first part is lost with it, and
    // the result is Empty.
    EXPECT_TRUE(shop.CreateFilterFromString("1:A;99999999999:B").isEmpty());
    EXPECT_THAT(lines(), ElementsAre(MatchesRegex("2\\|ISCNav20\\.CMLibrary\\.CreateFilterFromString\\|.+")));
}

TEST_F(ShopTest, DecodeKeySetSplitsTheListAndRefusesAnOverlongOne) {
    bindShop();
    struct Case {
        std::string list;
        const char* keys;
        int32_t count;
    };
    // Keys are trimmed, and an empty one between two commas is kept, but nothing is added after
    // the last comma. That makes four keys in the first case and one empty key for a lone comma. A
    // list of 32767 characters is the longest accepted.
    const Case cases[] = {
        {" A , B ,, C , ", "A,B,,C", 4},
        {",", "", 1},
        {"   ", "<empty>", 0},
        {"", "<empty>", 0},
        {std::string(32767, 'k'), nullptr, 1},
    };
    for (const Case& c : cases) {
        Variant keys = shop.DecodeKeySet(c.list);
        ASSERT_TRUE(keys.isArray()) << c.list.substr(0, 10);
        EXPECT_EQ(static_cast<int32_t>(keys.array().size()), c.count) << c.list.substr(0, 10);
        // A blank list gives an array without elements, not Empty. As show turns that into an
        // empty text, only the size is compared there.
        if (c.keys && c.count > 0) {
            EXPECT_EQ(show(keys), c.keys);
        }
    }
    EXPECT_THAT(lines(), IsEmpty());

    EXPECT_TRUE(shop.DecodeKeySet(std::string(32768, 'k')).isEmpty());
    EXPECT_THAT(lines(), ElementsAre(MatchesRegex("2\\|ISCNav20\\.CMLibrary\\.DecodeKeySet\\|.*32767.*")));
}

}  // namespace
}  // namespace quellon::modules::testing
