// What the real connector service and the ERP's filter reader make of the
// library's calls and filters.
#include "erp/pool/qap_service.h"
#include "filter_parser.h"
#include "erp_date.h"
#include "modules/support/tests/support_doubles.h"
#include "platform/text/locale.h"

namespace quellon::modules::testing {
namespace {

TEST_F(LibraryTest, TheConnectorServiceIsCalledByItsMemberNames) {
    // The real service class takes the place of the connector double. It has to be added before
    // bind, because the library picks up its connector there.
    globals->add("NF20Gateway", make<nf20gate::CQApService>());
    bind();
    auto names = make<THTable>();
    lib.TableFields(names, 18, "norm.");
    EXPECT_EQ(lib.ExchangeRate("EUR", ymd(2000, 3, 15)), 0);
    // A service before its Init answers every record call with 4003.
    EXPECT_THAT(lines(), ElementsAre("2|QLTellmar.CMLibrary.TableFields|Error 4003 - Unknown error (GetTableInfo, Table 18)",
                                     "2|QLTellmar.CMLibrary.ExchangeRate|Error 4003 - Unknown error (GetRecordCols, Table 330)"));
    // The return code of the last connector call stays readable after the failure was logged and
    // answered with 0.
    EXPECT_EQ(lib.lastReturnCode(), 4003);
}

// Each key holds characters that mean something in a filter. After AsFilter the reader must see
// one plain equality whose text is the key: "10..20" is no range, "AB*" has no wildcard and "@x"
// does not ignore case.
TEST_F(LibraryTest, TheErpReadsEveryQuotedKeyAsItself) {
    bind();
    const char* keys[] = {"10..20", "a|b", "x&y", "A(1)", ")", "'x", "it's (1)", "<5", ">=5", "=5", "AB*", "A?", "@x", "''"};
    for (const char* key : keys) {
        erp::ParsedFilter parsed = erp::parseFilter(lib.AsFilter(key));
        // The reason is read only when the assertion fails, so a successful parse never touches
        // parsed.error.
        ASSERT_TRUE(parsed.tree) << key << ": " << parsed.error->reason;
        const erp::FilterNode& n = *parsed.tree;
        EXPECT_EQ(n.kind, erp::FilterNode::Kind::Compare) << key;
        EXPECT_EQ(n.op, erp::FilterNode::Op::Eq) << key;
        EXPECT_FALSE(n.ignoreCase) << key;
        EXPECT_FALSE(n.low->wildcard) << key;
        EXPECT_EQ(n.low->text, key);
    }
    erp::ParsedFilter alternatives = erp::parseFilter(lib.CreateFilter(row({"a|b", "10..20", "C"})));
    ASSERT_TRUE(alternatives.tree);
    // The bar inside "a|b" must stay part of the first key; read as a separator it would give four
    // alternatives.
    ASSERT_EQ(alternatives.tree->children.size(), 3u);
    EXPECT_EQ(alternatives.tree->children[0].low->text, "a|b");
    EXPECT_EQ(alternatives.tree->children[1].low->text, "10..20");
    EXPECT_EQ(alternatives.tree->children[2].low->text, "C");
}

TEST_F(DayFixedTest, TheErpReadsTheRateDateUnderEveryLocale) {
    const text::Locale original = text::systemLocale();
    for (const text::Locale& locale : {original, text::Locale{',', ' ', "dd.MM.yyyy", "HH:mm:ss"},
                                       text::Locale{'.', ',', "yyyy-MM-dd", "HH:mm:ss"}}) {
        // The date filter is text, so its writer and its reader both depend on the system locale
        // and must agree under each one.
        text::setSystemLocale(locale);
        connector->calls.clear();
        lib.ExchangeRate("EUR", ymd(2000, 3, 15, 18));
        // The second filter row is the one for field 2, and its second element is the filter text.
        std::string dateFilter = connector->calls.at(0).filters.array().at(1).array().at(1).text();
        erp::ParsedFilter parsed = erp::parseFilter(dateFilter);
        ASSERT_TRUE(parsed.tree) << dateFilter;
        EXPECT_EQ(parsed.tree->kind, erp::FilterNode::Kind::Range);
        // The range has no lower end: every rate up to the date qualifies. The 18:00 of the base
        // date must not show in the upper end.
        EXPECT_FALSE(parsed.tree->low);
        EXPECT_EQ(erp::DateValue::fromText(parsed.tree->high->text), 20000315) << dateFilter;
    }
    // The locale is shared by the whole process, so tests that run later would otherwise see the
    // last one of the list.
    text::setSystemLocale(original);
}

}  // namespace
}  // namespace quellon::modules::testing
