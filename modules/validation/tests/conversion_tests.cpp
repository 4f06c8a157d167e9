// GetDate, GetDouble, GetLong and LoadData.
#include "modules/support/tests/support_doubles.h"
#include "platform/automation/convert.h"
#include "modules/validation/tests/validation_fixture.h"

namespace quellon::modules::testing {
namespace {

using Conversions = ValidationTest;

// The result as text, or the error description after "!".
std::string outcome(const Variant& result, const std::string& description) {
    // The description is looked at first, so a failed call shows as "!" and its text, while
    // "<empty>" stands for a call that gave no value and reported no error. The tables below
    // depend on that difference.
    if (!description.empty()) return "!" + description;
    if (result.isEmpty()) return "<empty>";
    // The date is taken apart into plain numbers, so the first of February 2026 reads "date
    // 2026-2-1" whatever date format the machine uses.
    if (result.type() == VarType::Date) {
        auto p = partsFromDate(result.date());
        return "date " + std::to_string(p.year) + "-" + std::to_string(p.month) + "-" + std::to_string(p.day);
    }
    // The type name goes in front so that a GetDouble result "R8 12" cannot pass for a GetLong
    // result "I4 12".
    return std::string(varTypeName(result.type())) + " " + result.toText();
}

TEST_F(Conversions, GetDate) {
    struct Case {
        const char* data;
        const char* format;
        const char* expected;
    };
    // Text that fits the format but names no real day, such as 29.2.2026, gives empty without an
    // error, and so does a year of two digits. A character that does not fit the format is an
    // error, as is a faulty format. The format is trimmed and its case ignored, but the data is
    // not trimmed: " 13.12.2026" is refused. Messages quote the data in lower case, as the
    // "1/A/2026" row shows.
    const Case cases[] = {
        {"13.12.2026", "dd.mm.yyyy", "date 2026-12-13"},
        {"2026-12-13", "yyyy-mm-dd", "date 2026-12-13"},
        {"13.12.2026", "DD.MM.YYYY", "date 2026-12-13"},
        {"13.12.2026", " dd.mm.yyyy ", "date 2026-12-13"},
        {"1/2/2026", "d/m/y", "date 2026-2-1"},
        {"29.2.2024", "d.m.y", "date 2024-2-29"},
        {"29.2.2026", "d.m.y", "<empty>"},
        {"13.12.26", "dd.mm.yy", "<empty>"},
        {"32.12.2026", "dd.mm.yyyy", "<empty>"},
        {"13122026", "ddmmyyyy", "<empty>"},
        {"", "dd.mm.yyyy", "<empty>"},
        {"13x12x2026", "ddXmmXyyyy", "date 2026-12-13"},
        {" 13.12.2026", "dd.mm.yyyy", "!Date ' 13.12.2026' is not valid (unexpected character ' ')"},
        {"13.12.2026", "   ", "!Date format is empty"},
        {"13.12.2026", "dd.yyyy", "!Date format 'dd.yyyy' is not valid"},
        {"13.12.2026", "dd. mm. yyyy", "!Date format 'dd. mm. yyyy' is not valid (unexpected character ' ')"},
        {"13.12.2026", "d..m.y", "!Date format 'd..m.y' is not valid (unexpected character '.')"},
        {"13.12.2026", "d.m.d.y", "!Date format 'd.m.d.y' is not valid (multiple sections 'd')"},
        {"13.12.2026", "-d.m.y", "!Date format '-d.m.y' is not valid (unexpected character '-')"},
        {"13.12.2026", "ddmmyyyy", "!Date '13.12.2026' is not valid (unexpected character '.')"},
        {"13.12.2026", "d/m/y", "!Date '13.12.2026' is not valid (unexpected character '.')"},
        {"1/2/2026/", "d/m/y", "!Date '1/2/2026/' is not valid (unexpected character '/')"},
        {"1/A/2026", "d/m/y", "!Date '1/a/2026' is not valid (unexpected character 'a')"},
    };
    for (const Case& c : cases) {
        Variant r = select("GetDate", {{"Data", c.data}, {"Format", c.format}});
        EXPECT_EQ(outcome(r, description()), c.expected) << c.data << " as " << c.format;
    }
}

TEST_F(Conversions, GetDoubleAndGetLong) {
    struct Case {
        const char* command;
        const char* data;
        const char* grouping;
        const char* decimal;
        const char* expected;
    };
    // The grouping symbol wins over the decimal symbol: "1.234,50" loses its point and gives
    // 1234.5, and "1,5" with a comma for both gives 15. With both symbols empty, blanks and the
    // no-break space (bytes C2 A0) are dropped and the point is the decimal symbol. That literal
    // is split because the digits 567 would otherwise be read as part of the hex escape. A sign
    // alone gives empty. GetLong takes both ends of the 32-bit range and reports Overflow one past
    // the upper end.
    const Case cases[] = {
        {"GetDouble", "1.234,50", ".", ",", "R8 1234.5"},
        {"GetDouble", "-,5", ".", ",", "R8 -0.5"},
        {"GetDouble", "+12", "", "", "R8 12"},
        {"GetDouble", "1 234\xC2\xA0" "567.25", "", "", "R8 1234567.25"},
        {"GetDouble", "1,5", ",", ",", "R8 15"},
        {"GetDouble", "", ".", ",", "<empty>"},
        {"GetDouble", "-", ".", ",", "<empty>"},
        {"GetDouble", "1,2,3", ".", ",", "!Number '1,2,3' is not valid (multiple decimal point)"},
        {"GetDouble", "12a", ".", ",", "!Number '12a' is not valid (unexpected character 'a')"},
        {"GetDouble", "1,5", "", "", "!Number '1,5' is not valid (unexpected character ',')"},
        {"GetLong", "1.000", ".", "", "I4 1000"},
        {"GetLong", "-2147483648", "", "", "I4 -2147483648"},
        {"GetLong", "2 147 483 647", "", "", "I4 2147483647"},
        {"GetLong", "2147483648", "", "", "!Overflow"},
        {"GetLong", "99999999999999999999", "", "", "!Overflow"},
        {"GetLong", "1.5", ",", "", "!Number '1.5' is not valid (unexpected character '.')"},
        {"GetLong", "+", "", "", "<empty>"},
    };
    for (const Case& c : cases) {
        Variant r = select(c.command, {{"Data", c.data}, {"GroupingSymbol", c.grouping}, {"DecimalSymbol", c.decimal}});
        // The failing GetDouble rows are followed by GetLong rows that must succeed, so this also
        // shows that a call does not keep the description of the one before.
        EXPECT_EQ(outcome(r, description()), c.expected) << c.command << " " << c.data;
    }
}

TEST_F(Conversions, SilentConversionsHideDataErrorsOnly) {
    forget();
    select("GetDouble", {{"Data", "12a"}});
    // Switched on after the first call, so "12a" is logged and "12b" is not. The blanks around the
    // 1 must not matter.
    initList->add("SilentConversions", " 1 ");
    EXPECT_TRUE(select("GetDouble", {{"Data", "12b"}}).isEmpty());
    // The option silences the log, not the answer: the caller still gets the description.
    EXPECT_EQ(description(), "Number '12b' is not valid (unexpected character 'b')");
    select("GetLong", {{"Data", "x"}});
    // The format is at fault here, not the data, so this is logged even with the option on. The
    // call after it has a good format and bad data and stays out of the log.
    select("GetDate", {{"Data", "1.2.2026"}, {"Format", "d.d"}});
    select("GetDate", {{"Data", "1-2-2026"}, {"Format", "d.m.y"}});
    EXPECT_THAT(logged(),
                ElementsAre("3|QLTellmarValidate.Validate.SelectResultSet.GetDouble|Number '12a' is not valid "
                            "(unexpected character 'a')",
                            "3|QLTellmarValidate.Validate.SelectResultSet.GetDate|Date format 'd.d' is not valid"));
}

TEST_F(Conversions, LoadData) {
    // A filter is an array of pairs, a field number and a filter expression. The bar means "or"
    // here, so two items are found.
    Variant filter = makeArray({makeArray({1, "1000|3000"})});
    forget();
    Variant items = select("LoadData", {{"TableNo", 27}, {"Fields", makeArray({1, 3})}, {"Filter", filter}});
    EXPECT_EQ(show(items), "1,3;1000,Bicycle;3000,Bell");
    // Field 2 is not asked for, so the table is not looked up first and one call is enough.
    EXPECT_THAT(calls(), ElementsAre("GetRecordsetCols 27 [1:1000|3000]"));
    // Field 2 of a table that is no web-user table comes as any other, after one look at the table.
    forget();
    EXPECT_EQ(show(select("LoadData", {{"TableNo", 18}, {"Fields", makeArray({1, 2})},
                                       {"Filter", makeArray({makeArray({1, "C10000"})})}})),
              "1,2;C10000,North");
    EXPECT_THAT(calls(), ElementsAre("GetTableInfo 18", "GetRecordsetCols 18 [1:C10000]"));
    // A filter that matches no record is no error: the result is empty and so is the description.
    EXPECT_TRUE(select("LoadData", {{"TableNo", 27}, {"Fields", makeArray({1})}, {"Filter", makeArray({makeArray({1, "9"})})}})
                    .isEmpty());
    EXPECT_EQ(description(), "");

    struct Case {
        int32_t table;
        Variant fields, filter;
        const char* expected;
    };
    // The password field is refused in Filter as well as in Fields, also when its number comes as
    // the text "2": the rows a filter returns would tell whether a value fits the password.
    const Case cases[] = {
        {0, makeArray({1}), filter, "Parameter 'TableNo' must be greater than 0"},
        {27, Variant(1), filter, "Parameter 'Fields' must be an array"},
        {27, makeArray({1}), Variant("1000"), "Parameter 'Filter' must be an array"},
        {50000, makeArray({1, 2}), makeArray({}), "Field 2 of table 50000 (the web users' password) cannot be loaded"},
        {50000, makeArray({1}), makeArray({makeArray({"2", "a*"})}),
         "Field 2 of table 50000 (the web users' password) cannot be loaded"},
        // The shop's users, in the same ERP, which this application does not name.
        {50005, makeArray({1, 2}), makeArray({}), "Field 2 of table 50005 (the web users' password) cannot be loaded"},
        {50005, makeArray({1}), makeArray({makeArray({2, "Secret"})}),
         "Field 2 of table 50005 (the web users' password) cannot be loaded"},
    };
    forget();
    for (const Case& c : cases) {
        EXPECT_TRUE(select("LoadData", {{"TableNo", c.table}, {"Fields", c.fields}, {"Filter", c.filter}}).isEmpty());
        EXPECT_EQ(description(), c.expected);
        EXPECT_EQ(logged().back(), std::string("3|QLTellmarValidate.Validate.SelectResultSet.LoadData|") + c.expected);
    }
    // The calls add up over all seven rows, as forget() stands before the loop. Table 50000 is
    // refused without a call, 50005 after one look at the table in each of its two rows.
    EXPECT_THAT(calls(), ElementsAre("GetTableInfo 50005", "GetTableInfo 50005")) << "nothing read";

    gateway->failOperation = "GetRecordsetCols";
    gateway->failTable = 27;
    // The description is put together from code, text, operation and table. A code without a text
    // of its own, such as 1234, is given as the bare number.
    for (auto [code, text] : std::initializer_list<std::pair<int32_t, const char*>>{
             {4000, "Error 4000 - Unknown error (GetRecordsetCols, Table 27)"},
             {4001, "Error 4001 - Exactly one record not found (GetRecordsetCols, Table 27)"},
             {4002, "Error 4002 - Values type mismatch (GetRecordsetCols, Table 27)"},
             {4003, "Error 4003 - Unknown error (GetRecordsetCols, Table 27)"},
             {4004, "Error 4004 - C/FRONT exception (GetRecordsetCols, Table 27)"},
             {4005, "Error 4005 - Document number cannot be assigned (GetRecordsetCols, Table 27)"},
             {5000, "Error 5000 - Connection failed (GetRecordsetCols, Table 27)"},
             {1234, "Error 1234 (GetRecordsetCols, Table 27)"}}) {
        gateway->failCode = code;
        EXPECT_TRUE(select("LoadData", {{"TableNo", 27}, {"Fields", makeArray({1})}, {"Filter", filter}}).isEmpty());
        EXPECT_EQ(description(), text);
    }
}

}  // namespace
}  // namespace quellon::modules::testing
