/*
 * Checks how a TCLocalizer turns numbers, dates and texts into display text by the rules of its
 * current language. Each test starts from init values written as "name=value" strings; the fixture
 * puts them with a fake log and a fake text manager into a globals table and passes that to the
 * localizer's init. The tests then call format by name and switch languages by writing
 * currentLanguage. Localizers made in one test share one log, and the system locale is put back
 * after each test.
 */
#include <gtest/gtest.h>

#include "components/basic/clocalizer.h"
#include "components/basic/tests/comp_fakes.h"
#include "platform/automation/convert.h"
#include "platform/automation/link.h"
#include "platform/automation/tests/by_name_only.h"
#include "platform/text/locale.h"

using quellon::Variant;

namespace {

const std::vector<std::string> english = {
    "EN.DecimalSymbol=.", "EN.GroupingSymbol=,", "EN.AMSymbol=AM", "EN.PMSymbol=PM", "EN.TrueSymbol=Yes",
    "EN.FalseSymbol=No", "EN.TimeFormat=HH:mm", "EN.DateFormat=yyyy/m/d",
    "EN.DefaultIntegerFormat=###,###,###,###,###,###,###,###",
    "EN.DefaultRealFormat=###,###,###,###,###,###,###,###.##",
    "EN.DefaultCurrencyFormat=###,###,###,###,###,###,###,###.##", "EN.DefaultDateTimeFormat=DATE"};
// Patterns are written with "," for grouping and "." for decimals in both languages; the
// language's own symbols replace them in the output. The grouping symbol here is an HTML entity,
// so a symbol may be longer than one character.
const std::vector<std::string> czech = {
    "CS.DecimalSymbol=,", "CS.GroupingSymbol=&nbsp;", "CS.AMSymbol=dop.", "CS.PMSymbol=odp.", "CS.TrueSymbol=Ano",
    "CS.FalseSymbol=Ne", "CS.TimeFormat=h:nn:ss am/pm", "CS.DateFormat=dd.mm.yy (ddd, mmmm)",
    "CS.DefaultIntegerFormat=###,###,###", "CS.DefaultRealFormat=###,###,###.###",
    "CS.DefaultCurrencyFormat=###,###.#", "CS.DefaultDateTimeFormat=TIME DATE"};

class LocalizerTest : public ::testing::Test {
protected:
    // The system locale is saved before a test can replace it, so that TearDown can undo the
    // change even when an assertion ends the test early.
    void SetUp() override {
        registerComponentClasses();
        log = quellon::make<FakeLog>();
        saved = quellon::text::systemLocale();
    }
    void TearDown() override { quellon::text::setSystemLocale(saved); }

    // A localizer over init values ("name=value") and the fake text manager ("language:key").
    quellon::Ref<TCLocalizer> make(std::vector<std::string> values) {
        Fields init;
        // Splits at the first "=", so a value may contain further ones: "EN.DecimalSymbol=." gives
        // the name EN.DecimalSymbol and the value ".".
        for (const std::string& v : values) init.push_back({v.substr(0, v.find('=')), v.substr(v.find('=') + 1)});
        Variant globals = tableOf({});
        quellon::Object& g = quellon::objectOf(globals);
        g.call("add", {"LogManager", log});
        g.call("add", {"TextManager", quellon::make<FakeTexts>()});
        // The init values go in as a table nested in the globals, and everything must be added
        // before init receives them.
        g.call("add", {"initList", tableOf(init)});
        auto loc = quellon::make<TCLocalizer>();
        loc->call("init", {globals});
        return loc;
    }
    // The language prefixes keep the two sets apart in one list. DefaultLanguage is added here, so
    // a test that passes english alone runs without a default.
    static std::vector<std::string> both(const char* defaultLanguage) {
        std::vector<std::string> v = english;
        v.insert(v.end(), czech.begin(), czech.end());
        v.push_back(std::string("DefaultLanguage=") + defaultLanguage);
        return v;
    }
    // The result of dateFromParts is dereferenced unchecked, so pass parts that form a real date.
    static Variant date(int y, int mo, int d, int h, int mi, int s) { return *quellon::dateFromParts({y, mo, d, h, mi, s}); }
    // Currency is a type of its own and selects DefaultCurrencyFormat: in Czech 1234.56 ends in
    // ",6", while a double would show three decimals.
    static Variant money(double v) { return quellon::currencyFromDouble(v); }

    quellon::Ref<FakeLog> log;
    quellon::text::Locale saved;
};

TEST_F(LocalizerTest, InitTakesTheDefaultLanguage) {
    auto loc = make(both("EN"));
    EXPECT_EQ(loc->get("currentLanguage").toText(), "EN");
    EXPECT_TRUE(log->lines.empty());
    // Without a DefaultLanguage the language stays empty and one line is logged. The log was still
    // empty after the first localizer, so the line belongs to this one.
    auto none = make(english);
    EXPECT_EQ(none->get("currentLanguage").toText(), "");
    EXPECT_EQ(log->lines, (std::vector<std::string>{"3|TCLocalizer.SetCurrentLanguage:|Bad .ini entry (Language: )"}));
    // As the sessions read it through their link: early-bound, and by name from another process's proxy.
    for (const auto& [localizer, expected] : {std::pair{loc, "EN"}, std::pair{none, ""}}) {
        const quellon::Link<ILocalizerLanguage> early{Variant(localizer)};
        const quellon::Link<ILocalizerLanguage> remote{Variant(quellon::make<quellon::doubles::ByNameOnly>(localizer))};
        ASSERT_TRUE(early.early());
        ASSERT_FALSE(remote.early());
        EXPECT_EQ(early->currentLanguage(), expected);
        EXPECT_EQ(remote->currentLanguage(), expected);
    }
}

// A "#" after the decimal point always yields a digit, so 1234.5 under ".##" gives 1,234.50.
// Digits beyond the pattern's groups are not grouped: 1234567 under "#,###" gives 1234,567.
// Rounding depends on the language's decimals, so 0.005 is 0.01 in English and 0,005 in Czech, and
// -0.001 keeps its sign as -0.00. Booleans and texts ignore the pattern.
TEST_F(LocalizerTest, NumbersInTwoLanguages) {
    auto loc = make(both("EN"));
    struct Case {
        Variant item;
        const char* format;
        const char* en;
        const char* cs;
    } cases[] = {
        {1234, "", "1,234", "1&nbsp;234"},
        {int16_t(-5), "", "-5", "-5"},
        {0, "", "0", "0"},
        {1234567, "#,###", "1234,567", "1234&nbsp;567"},
        {234, "#,###", "234", "234"},
        {1234.5, "", "1,234.50", "1&nbsp;234,500"},
        {-1234.567, "", "-1,234.57", "-1&nbsp;234,567"},
        {0.0, "", "0.00", "0,000"},
        {0.005, "", "0.01", "0,005"},
        {-0.001, "", "-0.00", "-0,001"},
        {2.5f, "###", "3", "3"},
        {money(1234.56), "", "1,234.56", "1&nbsp;234,6"},
        {true, "", "Yes", "Ano"},
        {false, "#.##", "No", "Ne"},
        {"abc", "#,###", "abc", "abc"},
        {Variant(), "", "", ""},
        {Variant::null(), "", "", ""},
    };
    for (const Case& c : cases) {
        loc->put("currentLanguage", "EN");
        EXPECT_EQ(loc->call("format", {c.item, c.format}).toText(), c.en) << c.en;
        loc->put("currentLanguage", "CS");
        EXPECT_EQ(loc->call("format", {c.item, c.format}).toText(), c.cs) << c.cs;
    }
    EXPECT_TRUE(log->lines.empty());
}

TEST_F(LocalizerTest, FormatWithTheItemAloneUsesTheDefaults) {
    auto loc = make(both("EN"));
    EXPECT_EQ(loc->call("format", {1234}).toText(), "1,234");
}

// DATE and TIME in a format, in either letter case, stand for the language's patterns in the order
// written; a format with neither gives an empty text. The ":" of a time pattern becomes the
// system's separator, here "-", so 14:05 shows as 14-05.
TEST_F(LocalizerTest, DatesInTwoLanguages) {
    // A "/" of the date pattern stays "/" whatever the system's date separator is.
    quellon::text::setSystemLocale({',', ' ', "dd.MM.yyyy", "HH-mm-ss"});
    auto loc = make(both("EN"));
    Variant d = date(2001, 3, 7, 14, 5, 9);
    EXPECT_EQ(loc->call("format", {d}).toText(), "2001/3/7");
    EXPECT_EQ(loc->call("format", {d, "TIME DATE"}).toText(), "14-05 2001/3/7");
    EXPECT_EQ(loc->call("format", {d, "date+time"}).toText(), "2001/3/7 14-05");
    EXPECT_EQ(loc->call("format", {d, "#"}).toText(), "");
    loc->put("currentLanguage", "CS");
    EXPECT_EQ(loc->call("format", {d}).toText(), "2-05-09 pm 07.03.01 (Wed, March)");
    EXPECT_EQ(loc->call("format", {date(1999, 12, 31, 0, 30, 0), "DATE"}).toText(), "31.12.99 (Fri, December)");
}

// The key is the trimmed text after the colon, then a dot and the item or its sign. For a real
// number the minus stands before the text: -2.5 gives "-" and the balance.+ text, while the
// integer -3 picks balance.-.
TEST_F(LocalizerTest, TextAndSignFormatsAskTheTextManager) {
    auto loc = make(both("CS"));
    struct Case {
        Variant item;
        const char* format;
        const char* text;
    } cases[] = {
        {"A", "TEXT: state ", "CS:state.A"},
        {7, "xTEXT:state", "CS:state.7"},
        {3, "sign:balance", "CS:balance.+"},
        {-3, "SIGN:balance", "CS:balance.-"},
        {0, "sign:balance", "CS:balance.0"},
        {-2.5, "sign:balance", "-CS:balance.+"},
    };
    for (const Case& c : cases) EXPECT_EQ(loc->call("format", {c.item, c.format}).toText(), c.text) << c.format;
}

TEST_F(LocalizerTest, IncompleteLanguageIsLoggedAndStillUsed) {
    std::vector<std::string> values = english;
    // The erased string must match its entry in english exactly; otherwise nothing is removed and
    // the expected log line never comes.
    std::erase(values, "EN.PMSymbol=PM");
    values.push_back("DefaultLanguage=EN");
    auto loc = make(values);
    EXPECT_EQ(log->lines, (std::vector<std::string>{"3|TCLocalizer.SetCurrentLanguage:|Bad .ini entry (Language: EN)"}));
    EXPECT_EQ(loc->call("format", {1234}).toText(), "1,234");
}

// After kill the symbols and patterns still serve numbers, but a format that needs the text
// manager throws.
TEST_F(LocalizerTest, KillLeavesPlainFormatsWorking) {
    auto loc = make(both("EN"));
    loc->call("kill");
    EXPECT_EQ(loc->call("format", {1234}).toText(), "1,234");
    EXPECT_THROW(loc->call("format", {1, "TEXT:x"}), quellon::AutomationError);
}

}  // namespace
