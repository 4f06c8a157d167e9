// A ledger's date box read in the page's language: the ERP gets every date in
// the one form it reads in every locale, the filter language around the dates
// unchanged, and a value that is no date is told apart from a filter that
// finds nothing.
#include <gtest/gtest.h>

#include "demo/control/date_filter.h"

using demofilter::DateFilterFault;
using quellon::text::Locale;

namespace {

Locale czech() {
    Locale l;
    l.decimalSeparator = ',';
    l.groupSeparator = ' ';
    l.shortDate = "d.M.yyyy";
    return l;
}

}  // namespace

TEST(DateFilter, DatesAreReadInThePagesLanguageAndWrittenForTheErp) {
    const Locale en, cz = czech();
    struct Case {
        const char* typed;
        const Locale* page;
        const char* sent;
    };
    const Case cases[] = {
        {"", &cz, ""},
        {"1.1.2024..28.2.2024", &cz, "2024-01-01..2024-02-28"},
        {"01/01/2024..02/28/2024", &en, "2024-01-01..2024-02-28"},
        {"3.1.2024", &cz, "2024-01-03"},
        {"03/01/2024", &en, "2024-03-01"},
        {" ..28.2.2024 ", &cz, "..2024-02-28"},
        {"1.3.2024..", &cz, "2024-03-01.."},
        {">=1.3.24", &cz, ">=2024-03-01"},
        {"<>1.3.2024", &cz, "<>2024-03-01"},
        {"1.1.2024|(2.2.2024..3.2.2024&<>2.2.2024)", &cz, "2024-01-01|(2024-02-02..2024-02-03&<>2024-02-02)"},
        {"2024-03-01", &cz, "2024-03-01"},  // the ISO form is read in every language
    };
    for (const Case& c : cases) {
        const demofilter::DateFilter f = demofilter::dateFilter(c.typed, *c.page);
        EXPECT_EQ(f.fault, DateFilterFault::None) << c.typed;
        EXPECT_EQ(f.text, c.sent) << c.typed;
    }
}

TEST(DateFilter, AValueThatIsNoDateIsNamedAndAFaultySyntaxToldApart) {
    const Locale en, cz = czech();
    struct Case {
        const char* typed;
        const Locale* page;
        DateFilterFault fault;
        const char* value;
    };
    const Case cases[] = {
        {"31/31/2024", &en, DateFilterFault::NotDate, "31/31/2024"},
        {"28.2.2024..02/28/2024", &cz, DateFilterFault::NotDate, "02/28/2024"},  // an English date on a Czech page
        {"30.2.2024", &cz, DateFilterFault::NotDate, "30.2.2024"},
        {"1.1.2024 10:00", &cz, DateFilterFault::NotDate, "1.1.2024 10:00"},
        {"1.1.*", &cz, DateFilterFault::NotDate, "1.1.*"},
        {"yesterday", &en, DateFilterFault::NotDate, "yesterday"},
        {"1.1.2024|", &cz, DateFilterFault::Syntax, ""},
        {"(1.1.2024", &cz, DateFilterFault::Syntax, ""},
    };
    for (const Case& c : cases) {
        const demofilter::DateFilter f = demofilter::dateFilter(c.typed, *c.page);
        EXPECT_EQ(f.fault, c.fault) << c.typed;
        EXPECT_EQ(f.value, c.value) << c.typed;
        EXPECT_EQ(f.text, "") << c.typed;
    }
}

TEST(DateFilter, ABoxKeepsItsDatesWhenThePageChangesLanguage) {
    const Locale en, cz = czech();
    EXPECT_EQ(demofilter::rewriteDateFilter("01/01/2024..02/28/2024", en, cz), "1.1.2024..28.2.2024");
    EXPECT_EQ(demofilter::rewriteDateFilter("3.1.2024|>=5.1.2024", cz, en), "01/03/2024|>=01/05/2024");
    // What is no date filter stays as typed, for its refusal to name it.
    EXPECT_EQ(demofilter::rewriteDateFilter("31/31/2024", en, cz), "31/31/2024");
    EXPECT_EQ(demofilter::rewriteDateFilter("", en, cz), "");
}
