// Date formulas, building dates from their parts and checking them.
#include "modules/support/tests/support_doubles.h"
#include "platform/automation/convert.h"

namespace quellon::modules::testing {
namespace {

// The time is part of the text so that comparisons also notice whether a formula kept or dropped
// the hour.
std::string iso(Date d) {
    text::DateParts p = partsFromDate(d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", p.year, p.month, p.day, p.hour, p.minute);
    return buf;
}

class DateTest : public DayFixedTest {
protected:
    void SetUp() override {
        // The formulas below are spelled with these words, so changing one here changes what the
        // cases mean. WeekDay is set in lower case while the cases write "WD", so the case of a
        // configured word does not matter; the formula's case does, since "cm" is refused.
        const std::pair<const char*, const char*> words[] = {{"Current", "C"}, {"Day", "D"},   {"WeekDay", "wd"},
                                                             {"Week", "W"},    {"Month", "M"}, {"Quarter", "Q"},
                                                             {"Year", "Y"}};
        for (auto [name, word] : words) setInitValue(name, word);
        DayFixedTest::SetUp();
    }

    const Date wednesday = ymd(2000, 3, 15);
};

TEST_F(DateTest, FormulasMoveTheBaseDate) {
    struct Case {
        const char* formula;
        Date base, expected;
    };
    const Date monday = ymd(2000, 3, 13);
    // C moves to the end of the period and -C to its start, with weeks running from Monday to
    // Sunday. Month steps are cut to the length of the target month: 31 January plus 1M is 29
    // February in 2000 and 28 February in 2001. WD never stays on the base day, so WD3 from a
    // Wednesday gives the next one. Parts apply from left to right: CM10D goes to 31 March, then
    // to 10 April. 1D keeps the time of day, CM drops it.
    const Case cases[] = {
        {"", wednesday, wednesday},
        {"   ", wednesday, wednesday},
        {"CM", wednesday, ymd(2000, 3, 31)},
        {"-CM", wednesday, ymd(2000, 3, 1)},
        {" C M ", wednesday, ymd(2000, 3, 31)},
        {"+CM", ymd(2001, 2, 3), ymd(2001, 2, 28)},
        {"CW", wednesday, ymd(2000, 3, 19)},
        {"-CW", wednesday, monday},
        {"-CW", monday, monday},
        {"CW", ymd(2000, 3, 19), ymd(2000, 3, 19)},
        {"CQ", wednesday, ymd(2000, 3, 31)},
        {"-CQ", wednesday, ymd(2000, 1, 1)},
        {"CQ", ymd(2000, 8, 2), ymd(2000, 9, 30)},
        {"CY", wednesday, ymd(2000, 12, 31)},
        {"-CY", wednesday, ymd(2000, 1, 1)},
        {"CD", wednesday, wednesday},
        {"5CWD", wednesday, wednesday},
        {"10D", wednesday, ymd(2000, 3, 25)},
        {"-1D", wednesday, ymd(2000, 3, 14)},
        {"2W", wednesday, ymd(2000, 3, 29)},
        {"+D", wednesday, wednesday},
        {"1M", ymd(2000, 1, 31), ymd(2000, 2, 29)},
        {"1M", ymd(2001, 1, 31), ymd(2001, 2, 28)},
        {"12M", ymd(2000, 12, 15), ymd(2001, 12, 15)},
        {"-3M", ymd(2000, 2, 15), ymd(1999, 11, 15)},
        {"-15M", ymd(2000, 3, 15), ymd(1998, 12, 15)},
        {"-2M", ymd(2000, 2, 15), ymd(1999, 12, 15)},
        {"1Q", ymd(2000, 11, 30), ymd(2001, 2, 28)},
        {"1Y", ymd(2000, 2, 29), ymd(2001, 2, 28)},
        {"WD1", wednesday, ymd(2000, 3, 20)},
        {"1WD", wednesday, ymd(2000, 3, 20)},
        {"-WD5", wednesday, ymd(2000, 3, 10)},
        {"WD3", wednesday, ymd(2000, 3, 22)},
        {"CM10D", wednesday, ymd(2000, 4, 10)},
        {"1D", ymd(2000, 3, 15, 10, 30), ymd(2000, 3, 16, 10, 30)},
        {"CM", ymd(2000, 3, 15, 10, 30), ymd(2000, 3, 31)},
    };
    for (const Case& c : cases) EXPECT_EQ(iso(lib.CalcDate(c.formula, c.base)), iso(c.expected)) << c.formula;
    EXPECT_THAT(lines(), IsEmpty());
}

// A formula that fails in any part gives back the untouched base date, never a half-moved one, and
// logs one line at level 2.
TEST_F(DateTest, BrokenFormulasLogAndKeepTheBaseDate) {
    struct Case {
        const char* formula;
        const char* message;  // a regular expression
    };
    // Spaces are removed before parsing, so "1D M" is reported as '1DM' with the unit 'DM'. In
    // "1D5" the first part is fine and the 5 left without a unit is what fails. A number before CM
    // or CW is refused, and WD takes no day above 7. The last entries check only that something is
    // logged, not its wording.
    const Case cases[] = {
        {"cm", "Unknown time unit in 'Calculation' = 'cm' \\(time unit 'cm', number '0'\\)"},
        {"5X", "Unknown time unit in 'Calculation' = '5X' \\(time unit 'X', number '5'\\)"},
        {"1D5", "Unknown time unit in 'Calculation' = '1D5' \\(time unit '', number '5'\\)"},
        {"D", "A number is missing in 'Calculation' = 'D' \\(time unit 'D'\\)"},
        {"W", "A number is missing in 'Calculation' = 'W' \\(time unit 'W'\\)"},
        {"1D M", "Unknown time unit in 'Calculation' = '1DM' \\(time unit 'DM', number '1'\\)"},
        {"WD9", "Date cannot be calculated \\('Calculation' = 'WD9', time unit 'WD', number '9'\\)"},
        {"-WD8", "Date cannot be calculated \\('Calculation' = '-WD8', time unit 'WD', number '-8'\\)"},
        {"WD", "Valid number is missing in 'Calculation' = 'WD' \\(time unit 'WD', number '0'\\)"},
        {"2CM", "Number '2' cannot be in 'Calculation' = '2CM' \\(time unit 'CM'\\)"},
        {"-1CW", "Number '-1' cannot be in 'Calculation' = '-1CW' \\(time unit 'CW'\\)"},
        {"8000Y", "Date cannot be calculated \\('Calculation' = '8000Y'\\)"},
        {"40000Y", ".+"},
        {"99999999999D", ".+"},
        {"3000000D", ".+"},
    };
    for (const Case& c : cases) {
        log->lines.clear();
        EXPECT_EQ(iso(lib.CalcDate(c.formula, wednesday)), iso(wednesday)) << c.formula;
        EXPECT_THAT(lines(), ElementsAre(MatchesRegex(std::string("2\\|QLTellmar\\.CMLibrary\\.CalcDate\\|") + c.message)))
            << c.formula;
    }
}

// "1D" does not use the week word, yet it fails: all the unit words are needed before any formula
// is read. GetVal logs the missing value first and CalcDate then adds its own line.
TEST_F(DateTest, EveryUnitWordMustBeSet) {
    initList->deleteValueByKey("Week");
    EXPECT_EQ(iso(lib.CalcDate("1D", wednesday)), iso(wednesday));
    EXPECT_THAT(lines(), ElementsAre("2|QLTellmar.CMLibrary.GetVal|Value 'Week' is not set",
                                     "2|QLTellmar.CMLibrary.CalcDate|'Week' text cannot be empty"));
}

TEST_F(DateTest, MakeDateFallsBackToToday) {
    EXPECT_EQ(iso(lib.MakeDate(8, 3, 2001)), iso(ymd(2001, 3, 8)));
    // Year 100 is the lowest accepted; year 99 is among the failing cases below.
    EXPECT_EQ(iso(lib.MakeDate(1, 1, 100)), iso(ymd(100, 1, 1)));
    EXPECT_THAT(lines(), IsEmpty());
    for (auto [d, m, y] : {std::tuple{30, 2, 2001}, {1, 13, 2001}, {0, 1, 2001}, {1, 1, 99}, {1, 1, -5}}) {
        log->lines.clear();
        // 14 December 2026 is the day the fixture fixes as today, so the fallback can be compared
        // exactly.
        EXPECT_EQ(iso(lib.MakeDate(int16_t(d), int16_t(m), int16_t(y))), iso(ymd(2026, 12, 14)));
        EXPECT_THAT(lines(), ElementsAre(MatchesRegex("2\\|QLTellmar\\.CMLibrary\\.MakeDate\\|.+")));
    }
}

TEST_F(DateTest, IsValidDateKnowsMonthLengthsAndLeapYears) {
    struct Case {
        int16_t d, m, y;
        bool valid;
    };
    // 1900 is divisible by 100 but not by 400 and so has no 29 February, while 2000 has one. Years
    // run from 100 to 9999, which is why 99 and 10000 fail on an otherwise good day.
    const Case cases[] = {{29, 2, 1900, false}, {29, 2, 2000, true},  {29, 2, 2004, true},   {28, 2, 2001, true},
                          {1, 1, 99, false},    {31, 4, 2001, false}, {30, 4, 2001, true},   {0, 1, 2000, false},
                          {1, 13, 2000, false}, {1, 0, 2000, false},  {31, 12, 9999, true},  {1, 1, 10000, false}};
    for (const Case& c : cases) EXPECT_EQ(lib.IsValidDate(c.d, c.m, c.y), c.valid) << c.d << "." << c.m << "." << c.y;
}

}  // namespace
}  // namespace quellon::modules::testing
