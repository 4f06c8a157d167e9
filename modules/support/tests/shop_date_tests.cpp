// The shop's date formulas, counted from the platform clock's today.
#include <chrono>

#include "modules/support/tests/shop_doubles.h"
#include "platform/automation/convert.h"
#include "platform/os/clock.h"

namespace quellon::modules::testing {
namespace {

// "yyyy-mm-dd" of a date at midnight; the time of day when it has one.
std::string dayOf(Date d) {
    // A result with any time of day comes out as hours and minutes, so it can't equal an expected
    // date. That is how these tests catch a formula that counts from 15:15 instead of midnight.
    text::DateParts p = partsFromDate(d);
    char buf[32];
    if (p.hour || p.minute || p.second) std::snprintf(buf, sizeof buf, "%02d:%02d", p.hour, p.minute);
    else std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    return buf;
}

// The unit words of these cases: C, D, WD (set in lower case), W, M, Q and Y.
class ShopDateTest : public ShopTest {
protected:
    void SetUp() override {
        const char* names[] = {"Current", "Day", "WeekDay", "Week", "Month", "Quarter", "Year"};
        const char* words[] = {"C", "D", "wd", "W", "M", "Q", "Y"};
        // The week day word is set as "wd", yet the formulas below use "WD": the case of the set
        // word doesn't matter. The case in the formula does, as "10d" is an unknown unit.
        for (size_t i = 0; i < std::size(names); ++i) setInitValue(names[i], words[i]);
        setToday(2003, 1, 15);
        bindShop();
    }
    // The clock is shared by the whole process, so the fixed day has to be taken away before other
    // tests run.
    void TearDown() override { os::setClock({}); }
    // Today, at a quarter past three in the afternoon: the formulas count from midnight.
    void setToday(int y, int m, int d) {
        using namespace std::chrono;
        // The day is captured by value because the clock function outlives this call.
        os::setClock([=] { return sys_days{year{y} / month(m) / day(d)} + hours{15} + minutes{15}; });
    }
};

TEST_F(ShopDateTest, FormulasCountFromToday) {
    struct Case {
        const char* formula;
        const char* expected;
    };
    // Today is a Wednesday. Weeks run from Monday to Sunday, so CW gives the 19th and -CW the
    // 13th. WD3 means the next Wednesday after today, the 22nd, and -WD3 the one before, the 8th.
    // Terms apply from left to right: -CM1M goes to 1 January and then to 1 February. Spaces are
    // dropped, even within a number.
    const Case cases[] = {
        {"", "2003-01-15"},       {"   ", "2003-01-15"},      {"10D", "2003-01-25"},  {"-10D", "2003-01-05"},
        {"1 0 D", "2003-01-25"},  {"CM", "2003-01-31"},       {"+CM", "2003-01-31"},  {"-CM", "2003-01-01"},
        {"-CM+1D", "2003-01-02"}, {"CW", "2003-01-19"},       {"-CW", "2003-01-13"},  {"CQ", "2003-03-31"},
        {"-CQ", "2003-01-01"},    {"CY", "2003-12-31"},       {"-CY", "2003-01-01"},  {"CD", "2003-01-15"},
        {"CWD", "2003-01-15"},    {"4CD", "2003-01-15"},      {"-2CWD", "2003-01-15"}, {"-1M", "2002-12-15"},
        {"-13M", "2001-12-15"},   {"1Q", "2003-04-15"},       {"2W", "2003-01-29"},   {"WD3", "2003-01-22"},
        {"3WD", "2003-01-22"},    {"-WD3", "2003-01-08"},     {"+D", "2003-01-15"},   {"-CM1M", "2003-02-01"},
        {"-12M", "2002-01-15"},   {"1Y", "2004-01-15"},
    };
    for (const Case& c : cases) EXPECT_EQ(dayOf(shop.CalcDate(c.formula)), c.expected) << c.formula;
    EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(ShopDateTest, MonthEndsAndLeapYears) {
    struct Case {
        int y, m, d;
        const char* formula;
        const char* expected;
    };
    // A day that the target month lacks becomes that month's last day: 31 January plus 1M is 28
    // February, or the 29th in 2004 and 2000 but not in 2100. A date already on the edge of its
    // week stays where it is.
    const Case cases[] = {
        {2003, 1, 31, "1M", "2003-02-28"},  {2004, 1, 31, "1M", "2004-02-29"}, {2004, 2, 29, "-1Y", "2003-02-28"},
        {2004, 2, 29, "4Y", "2008-02-29"},  {2000, 1, 31, "1M", "2000-02-29"}, {2100, 1, 31, "1M", "2100-02-28"},
        {2003, 12, 15, "12M", "2004-12-15"}, {2003, 12, 31, "2M", "2004-02-29"}, {2003, 3, 31, "-1M", "2003-02-28"},
        {2003, 5, 31, "1Q", "2003-08-31"},  {2003, 8, 31, "CQ", "2003-09-30"}, {2004, 2, 10, "CM", "2004-02-29"},
        {2003, 1, 19, "CW", "2003-01-19"},  {2003, 1, 13, "-CW", "2003-01-13"},
    };
    for (const Case& c : cases) {
        // The library was bound before the clock is moved here, so CalcDate must ask for today on
        // each call.
        setToday(c.y, c.m, c.d);
        EXPECT_EQ(dayOf(shop.CalcDate(c.formula)), c.expected) << c.formula << " " << c.y;
    }
    EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(ShopDateTest, AFormulaThatFailsLogsWhyAndGivesToday) {
    struct Case {
        const char* formula;
        const char* message;
    };
    // Messages quote the formula without its spaces. A failure also discards the terms already
    // worked out: "1D 2 x" gives today, not tomorrow. WD0 and WD8 both lie outside the week but
    // fail with different messages, and 8000Y would reach the year 10003.
    const Case cases[] = {
        {"10d", "Unknown time unit in 'Calculation' = '10d' (time unit 'd', number '10')"},
        {"2CM", "Number '2' cannot be in 'Calculation' = '2CM' (time unit 'CM')"},
        {"WD8", "Date cannot be calculated ('Calculation' = 'WD8', time unit 'WD', number '8')"},
        {"-WD9", "Date cannot be calculated ('Calculation' = '-WD9', time unit 'WD', number '-9')"},
        {"WD0", "Valid number is missing in 'Calculation' = 'WD0' (time unit 'WD', number '0')"},
        {"WD", "Valid number is missing in 'Calculation' = 'WD' (time unit 'WD', number '0')"},
        {"D", "A number is missing in 'Calculation' = 'D' (time unit 'D')"},
        {"5", "Unknown time unit in 'Calculation' = '5' (time unit '', number '5')"},
        {"1D 2 x", "Unknown time unit in 'Calculation' = '1D2x' (time unit 'x', number '2')"},
        {"8000Y", "Date cannot be calculated ('Calculation' = '8000Y')"},
    };
    for (const Case& c : cases) {
        log->lines.clear();
        EXPECT_EQ(dayOf(shop.CalcDate(c.formula)), "2003-01-15") << c.formula;
        // ASSERT ends the test here when the log is empty, before its first line is read.
        ASSERT_EQ(lines().size(), 1u) << c.formula;
        EXPECT_EQ(lines()[0], std::string("2|ISCNav20.CMLibrary.CalcDate|") + c.message);
    }
}

TEST_F(ShopDateTest, AMissingUnitWordIsLoggedAndGivesToday) {
    // This replaces the "W" from SetUp with a blank. The formula doesn't use weeks, yet it fails,
    // because all the unit words must be set. The lookup logs first, then CalcDate.
    initList->add("Week", " ");
    EXPECT_EQ(dayOf(shop.CalcDate("1D")), "2003-01-15");
    EXPECT_THAT(lines(), ElementsAre("2|ISCNav20.CMLibrary.GetVal|Value 'Week' is not set",
                                     "2|ISCNav20.CMLibrary.CalcDate|'Week' text cannot be empty"));
}

}  // namespace
}  // namespace quellon::modules::testing
