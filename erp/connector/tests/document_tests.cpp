// Documents under new numbers from the demo company's number series.
#include <ctime>
#include <set>

#include "erp/connector/return_codes.h"
#include "erp/connector/tests/cfgate_test_support.h"
#include "outside/erp/store/errors.h"
#include "platform/os/clock.h"

namespace quellon::cfgate::test {
namespace {

// Fixture for writing documents through PutDocument and reading the result back through the same
// gateway. put writes a header to table 36 and lines to table 37, and read fetches chosen columns
// of any table. Table 309 holds the number series, so tests look there to see whether a number was
// used up. A failed init in SetUp keeps the test body from running.
class Documents : public GatewayTest {
protected:
    void SetUp() override { ASSERT_TRUE(init()) << log->dump(); }

    int32_t put(const std::string& series, const std::vector<Variant>& header,
                const std::vector<std::vector<Variant>>& lines, Variant& number) {
        // The values must follow the order of these field lists: header fields 1, 3, 2, 22 and
        // line fields 1, 3, 4, 5, 6, 15. Without lines the line table is 0, and only the header is
        // written.
        return gateway->PutDocument(series, 36, fieldList({1, 3, 2, 22}), valueVector(header), lines.empty() ? 0 : 37,
                                    fieldList({1, 3, 4, 5, 6, 15}), valueMatrix(lines), Out<Variant>(&number));
    }
    Variant read(int32_t table, const std::vector<std::pair<int32_t, std::string>>& filters,
                 const std::vector<int32_t>& cols) {
        Variant r;
        // A search that finds nothing also answers RetOk and leaves the result empty, so callers
        // test isEmpty for missing records.
        EXPECT_EQ(gateway->GetRecordsetCols(table, filterArray(filters), fieldList(cols), Out<Variant>(&r), Variant()),
                  RetOk);
        return r;
    }
    // A series line of our own: series code, starting, ending and last number used.
    void addSeries(const std::string& code, const std::string& start, const std::string& end, const std::string& last) {
        Variant none;
        // Written by PutDocument itself, with no series and no line table, so the code and numbers
        // are stored as given. The line is number 10000 and valid from 1 January 2020. A failed
        // ASSERT leaves only this helper, and the calling test runs on.
        ASSERT_EQ(
            gateway->PutDocument("", 309, fieldList({1, 2, 3, 4, 5, 8}),
                                 valueVector({Variant(code), Variant(10000), Variant(*dateFromParts({2020, 1, 1})),
                                              Variant(start), Variant(end), Variant(last)}),
                                 0, Variant(), Variant(), Out<Variant>(&none)),
            RetOk)
            << log->dump();
    }
    const std::vector<Variant> header{1, "%%DocNo%%", "C10000", "Order %%DocNo%%"};
    // The last element, index 5, is the quantity for field 15; the rollback test overwrites it by
    // that index.
    std::vector<Variant> line(int32_t no, const std::string& item) { return {1, "%%DocNo%%", no, 2, item, 1.0}; }
};

TEST_F(Documents, WritesHeaderAndLinesUnderTheNextNumber) {
    Variant number;
    ASSERT_EQ(put("SHOP-ORD", header, {line(10000, "1000"), line(20000, "1001")}, number), RetOk) << log->dump();
    EXPECT_EQ(number, Variant("WO1001"));
    // The placeholder is replaced in the number field and also inside the longer text of field 22.
    EXPECT_EQ(read(36, {{1, "1"}, {3, "WO1001"}}, {2, 22}), valueMatrix({{"C10000", "Order WO1001"}}));
    EXPECT_EQ(read(37, {{1, "1"}, {3, "WO1001"}}, {4, 6}), valueMatrix({{10000, "1000"}, {20000, "1001"}}));
    // Field 8 is the last number used and field 9 tells whether the series is still open.
    EXPECT_EQ(read(309, {{1, "SHOP-ORD"}}, {8, 9}), valueMatrix({{"WO1001", true}}));
    ASSERT_EQ(put("SHOP-ORD", header, {}, number), RetOk);
    EXPECT_EQ(number, Variant("WO1002"));
}

TEST_F(Documents, ThePlaceholderIsReplacedOnlyAsWritten) {
    Variant number;
    // The placeholder in capitals gets the number, while the lower-case one in the text must stay,
    // so matching depends on case.
    ASSERT_EQ(put("SHOP-ORD", {1, "%%DocNo%%", "C10000", "Order %%docno%%"}, {}, number), RetOk);
    EXPECT_EQ(read(36, {{1, "1"}, {3, "WO1001"}}, {22}), valueMatrix({{"Order %%docno%%"}}));
}

TEST_F(Documents, WithoutSeriesNothingIsNumbered) {
    Variant number;
    ASSERT_EQ(put("", {1, "X1", "C10000", "Manual %%DocNo%%"}, {}, number), RetOk);
    // With no series the number comes back as an empty text, and placeholders in the values are
    // stored untouched.
    EXPECT_EQ(number, Variant(""));
    EXPECT_EQ(read(36, {{1, "1"}, {3, "X1"}}, {22}), valueMatrix({{"Manual %%DocNo%%"}}));
    // The same number again: the ERP's own duplicate error, passed on.
    EXPECT_EQ(put("", {1, "X1", "C10000", "again"}, {}, number), static_cast<int32_t>(erp::ErrorCode::DuplicateRecord));
}

// A record that exists already, by its number or by its write key (a second order of one key), is the
// ERP's answer about the data: the write is rolled back and the connector stays usable, so the pool's
// check finds it sound and replaces nothing.
TEST_F(Documents, ADuplicateRecordLeavesTheConnectorUsable) {
    // Writes one header and one line under a number and write key chosen by the caller. The empty
    // series keeps the gateway from assigning a number of its own.
    auto keyed = [&](const std::string& no, const std::string& key) {
        Variant number;
        return gateway->PutDocument("", 36, fieldList({1, 3, 2, CF_WRITE_KEY_FIELD}), valueVector({1, no, "C10000", key}), 37,
                                    fieldList({1, 3, 4, 5, 6, 15}), valueMatrix({{1, no, 10000, 2, "1000", 1.0}}),
                                    Out<Variant>(&number));
    };
    ASSERT_EQ(keyed("K1", "KEY1"), RetOk) << log->dump();
    // The first pair repeats the number K1 under a new key, the second repeats KEY1 under a new
    // number. Both must give the same code.
    for (const auto& [no, key] : {std::pair<const char*, const char*>{"K1", "KEY2"}, {"K2", "KEY1"}}) {
        EXPECT_EQ(keyed(no, key), static_cast<int32_t>(erp::ErrorCode::DuplicateRecord)) << no << " " << key;
        EXPECT_EQ(gateway->IsOk(), 1) << no << " " << key;
    }
    EXPECT_TRUE(read(37, {{1, "1"}, {3, "K2"}}, {3}).isEmpty()) << "the refused document's lines were rolled back";
    // K2 was refused a moment ago; that it can be written now shows that no header of it was left
    // behind.
    EXPECT_EQ(keyed("K2", "KEY2"), RetOk) << log->dump();
}

TEST_F(Documents, AFailedLineRollsTheWholeDocumentBack) {
    Variant number;
    // The good document takes WO1001, so the failing one below would be WO1002, the number looked
    // for afterwards.
    EXPECT_EQ(put("SHOP-ORD", header, {line(10000, "1000"), line(20000, "1001")}, number), RetOk);
    std::vector<Variant> bad = line(10000, "1000");
    bad[5] = "two";  // the quantity is a decimal
    log->clear();
    // The first line is valid and the second is not, so the failure comes after the header and a
    // line have been handled. That is what makes the empty reads below proof of a rollback.
    EXPECT_EQ(put("SHOP-ORD", header, {line(10000, "1000"), bad}, number), RetFailed);
    // The number is emptied on failure, so a caller cannot take WO1002 for a document that exists.
    EXPECT_EQ(number, Variant(""));
    for (const char* text : {"expected decimal", "invalid item field", "transaction aborted", "errcode: 0x00000FA0"})
        EXPECT_TRUE(log->has(LogError, text)) << text << "\n" << log->dump();
    EXPECT_TRUE(read(36, {{1, "1"}, {3, "WO1002"}}, {3}).isEmpty());
    EXPECT_TRUE(read(37, {{1, "1"}, {3, "WO1002"}}, {3}).isEmpty());
    EXPECT_EQ(read(309, {{1, "SHOP-ORD"}}, {8}), valueMatrix({{"WO1001"}}));  // the number was not used up
    EXPECT_EQ(gateway->IsOk(), 1);
}

TEST_F(Documents, ASeriesClosesAtItsEndingNumber) {
    Variant number;
    // One number is left: E002 was the last used and E003 is the end. Giving out E003 must also
    // close the series, which shows as false in field 9.
    addSeries("LAST", "E001", "E003", "E002");
    ASSERT_EQ(put("LAST", header, {}, number), RetOk) << log->dump();
    EXPECT_EQ(number, Variant("E003"));
    EXPECT_EQ(read(309, {{1, "LAST"}}, {9}), valueMatrix({{false}}));
    // An exhausted series has its own return code, distinct from the RetFailed given for an
    // unknown series.
    EXPECT_EQ(put("LAST", header, {}, number), RetNoDocumentNumber);
    EXPECT_TRUE(
        log->has(LogError, "You cannot assign new numbers from the number series", "CCFGateway::GetDocumentNumber"));
    EXPECT_EQ(put("CLOSED", header, {}, number), RetNoDocumentNumber);
    // Digits run out of width: ORD999 grows, an ending number of the old width stops it.
    addSeries("GROW", "ORD001", "", "ORD999");
    // With no ending number ORD999 may grow to ORD1000. In WIDTH below, A999 would become A1000,
    // which is past the end A999 although it sorts before it as text.
    ASSERT_EQ(put("GROW", header, {}, number), RetOk);
    EXPECT_EQ(number, Variant("ORD1000"));
    addSeries("WIDTH", "A001", "A999", "A999");
    EXPECT_EQ(put("WIDTH", header, {}, number), RetNoDocumentNumber);
}

TEST_F(Documents, TakesTheSeriesLineValidOnTheClocksDay) {
    // No last number is set, so the first document gets the starting number D001 itself, not the
    // one after it.
    addSeries("DATED", "D001", "", "");
    Variant none;
    // A second line of the series, valid from 2030: the last line up to today wins.
    ASSERT_EQ(gateway->PutDocument("", 309, fieldList({1, 2, 3, 4}),
                                   valueVector({Variant("DATED"), Variant(20000), Variant(*dateFromParts({2030, 1, 1})),
                                                Variant("N001")}),
                                   0, Variant(), Variant(), Out<Variant>(&none)),
              RetOk);
    // Noon local time keeps the moment well inside the wanted day, and tm_isdst of -1 lets mktime
    // work out daylight saving.
    auto at = [](int y, int m, int d) {
        std::tm tm{};
        tm.tm_year = y - 1900, tm.tm_mon = m - 1, tm.tm_mday = d, tm.tm_hour = 12, tm.tm_isdst = -1;
        return os::Clock::from_time_t(std::mktime(&tm));
    };
    Variant number;
    // The clock function refers to the local lambda at, so it must be taken off before this test
    // returns. For that reason the checks up to the reset are EXPECT and not ASSERT, which would
    // leave early.
    os::setClock([&] { return at(2019, 6, 1); });
    // In 2019 no line of the series is valid yet, which counts as a failure and not as a series
    // that has run out.
    EXPECT_EQ(put("DATED", header, {}, number), RetFailed);
    os::setClock([&] { return at(2025, 6, 1); });
    EXPECT_EQ(put("DATED", header, {}, number), RetOk) << log->dump();
    EXPECT_EQ(number, Variant("D001"));
    os::setClock([&] { return at(2031, 2, 3); });
    EXPECT_EQ(put("DATED", header, {}, number), RetOk);
    EXPECT_EQ(number, Variant("N001"));
    // An empty function takes the test's clock off again.
    os::setClock({});
    // The two lines keep separate last numbers and dates in fields 8 and 10; using the second
    // leaves the first as it was.
    EXPECT_EQ(read(309, {{1, "DATED"}}, {8, 10}),
              valueMatrix({{"D001", *dateFromParts({2025, 6, 1})}, {"N001", *dateFromParts({2031, 2, 3})}}));
}

TEST_F(Documents, ASeriesCodeIsMatchedAsItStands) {
    Variant number;
    // Read as filter expressions, the first two codes would find existing series such as SHOP-ORD
    // and S-ORD. They must be taken literally and so find nothing, just like NONE.
    for (const char* code : {"SHOP-*", "S-ORD|X", "NONE"}) {
        log->clear();
        EXPECT_EQ(put(code, header, {}, number), RetFailed) << code;
        EXPECT_TRUE(log->has(LogError, "no matching entries in table series")) << code << "\n" << log->dump();
        EXPECT_TRUE(log->has(LogError, "cannot assign new document number", "CCFGateway::PutDocument"));
    }
    // SHOP-ORD has still not given a number, so the wildcard code did not reach it.
    EXPECT_EQ(read(309, {{1, "SHOP-ORD"}}, {8}), valueMatrix({{""}}));
}

TEST_F(Documents, TheOldVersionKeepsTheLastNumberInARecord) {
    Variant number;
    // Stores the last number in field 11 of table 311, from which the next one is counted.
    ASSERT_EQ(gateway->PutRecordCols(311, Variant(), fieldValues({{11, Variant("ORD999")}}), Variant()), RetOk);
    ::setenv("QUELLON_CFRONT_VERSION", "10", 1);
    // In this mode the series argument names a table and a field, and "311 x" has no field number.
    // The version was set after SetUp had run init, and the next put already follows it.
    EXPECT_EQ(put("311 x", header, {}, number), RetFailed);
    EXPECT_TRUE(log->has(LogError, "cannot assign new document number"));
    ASSERT_EQ(put("311,11", header, {}, number), RetOk) << log->dump();
    EXPECT_EQ(number, Variant("ORD1000"));
    // The raised number is written back to the record, so the next document continues from it.
    EXPECT_EQ(read(311, {}, {11}), valueMatrix({{"ORD1000"}}));
    // Version 1.3 of the ERP objects uses number series even with this library.
    ASSERT_TRUE(init({"NFVersion=1.3"}));
    ASSERT_EQ(put("SHOP-ORD", header, {}, number), RetOk);
    EXPECT_EQ(number, Variant("WO1001"));
}

// A document of one of the demo's series: the number goes into the field whose
// value is the placeholder, in the header and in the one line.
struct SeriesDocument {
    const char* series;
    int32_t table;
    std::vector<int32_t> cols;
    std::vector<Variant> values;
    // Table 0 means a document without lines. The defaults let such cases be listed with four
    // values.
    int32_t lineTable = 0;
    std::vector<int32_t> lineCols = {};
    std::vector<Variant> line = {};
};

TEST_F(Documents, EverySeriesOfTheDemoGivesANewNumberAndItsDocumentLands) {
    const char* no = "%%DocNo%%";
    const std::vector<int32_t> lineCols{1, 3, 4, 5, 6, 15};
    const std::vector<int32_t> postedLineCols{3, 4, 5, 6, 15};
    // The type goes into field 1 of both the header and the line, because quotes, orders, invoices
    // and credit memos share the tables 36 and 37.
    auto sales = [&](const char* series, int type) {
        return SeriesDocument{series, 36, {1, 3, 2}, {type, no, "C10000"},
                              37, lineCols, {type, no, 10000, 2, "1000", 1.0}};
    };
    auto purchase = [&](const char* series, int type) {
        return SeriesDocument{series, 38, {1, 3, 2}, {type, no, "V10000"},
                              39, lineCols, {type, no, 10000, 2, "1000", 1.0}};
    };
    // Posted documents have a table of their own for each kind, so there is no type field. Their
    // lines are in the table with the next number, as 111 for 110.
    auto posted = [&](const char* series, int32_t table, const char* partner) {
        return SeriesDocument{series, table, {3, 2}, {no, partner},
                              table + 1, postedLineCols, {no, 10000, 2, "1000", 1.0}};
    };
    const std::vector<SeriesDocument> cases{
        {"CUST", 18, {1, 2}, {no, "New customer"}},
        {"VEND", 23, {1, 2}, {no, "New vendor"}},
        {"ITEM", 27, {1, 3}, {no, "New item"}},
        {"RES", 156, {1, 3}, {no, "New resource"}},
        {"CONT", 5000, {1, 2}, {no, "New prospect"}},
        sales("S-QUO", 0),
        sales("S-ORD", 1),
        sales("S-INV", 2),
        sales("S-CR", 3),
        sales("SHOP-ORD", 1),
        purchase("P-QUO", 0),
        purchase("P-ORD", 1),
        purchase("P-INV", 2),
        purchase("P-CR", 3),
        posted("S-SHPT", 110, "C10000"),
        posted("S-INV+", 112, "C10000"),
        posted("S-CR+", 114, "C10000"),
        posted("SHOP-SHP", 110, "C10000"),
        posted("SHOP-INV", 112, "C10000"),
        posted("P-RCPT", 120, "V10000"),
        posted("P-INV+", 122, "V10000"),
        posted("P-CR+", 124, "V10000"),
        {"CASHJNL", 81, {1, 51, 2, 7}, {"CASH", "DEFAULT", 10000, no}},
        {"ITEMJNL", 83, {1, 41, 2, 7}, {"TRANSFER", "DEFAULT", 10000, no}},
    };
    // Every series that can still give numbers has its case.
    std::set<std::string> open, covered;
    // The set merges several lines of one series into one code. Comparing whole sets fails both
    // when an open series has no case and when a case names a series that is not open, so adding a
    // series to the demo data calls for a case here.
    const Variant lines = read(309, {{9, "Yes"}}, {1});
    for (const Variant& code : lines.array().elements()) open.insert(code.toText());
    for (const SeriesDocument& c : cases) covered.insert(c.series);
    EXPECT_EQ(covered, open);

    // Finds the field that receives the number by looking for the placeholder: field 1 for CUST,
    // field 7 for CASHJNL. It gives 0 if no value is the placeholder.
    auto numberField = [&](const std::vector<int32_t>& cols, const std::vector<Variant>& values) {
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] == Variant(no)) return cols[i];
        return 0;
    };
    for (const SeriesDocument& c : cases) {
        SCOPED_TRACE(c.series);
        Variant number;
        // ASSERT ends the whole test at the first series that fails; the trace names that series.
        ASSERT_EQ(gateway->PutDocument(c.series, c.table, fieldList(c.cols), valueVector(c.values), c.lineTable,
                                       c.lineTable ? fieldList(c.lineCols) : Variant(),
                                       c.lineTable ? valueMatrix({c.line}) : Variant(), Out<Variant>(&number)),
                  RetOk)
            << log->dump();
        ASSERT_TRUE(number.isText() && !number.text().empty());
        // The quotes make the filter take the code literally. The number reported to the caller
        // must be the one stored as last used.
        EXPECT_EQ(read(309, {{1, "'" + std::string(c.series) + "'"}}, {8}), valueMatrix({{number}}));
        // The only record that holds the number is the one just written.
        const int32_t field = numberField(c.cols, c.values);
        // The filter names no document type. Two series that gave the same number into one table,
        // such as S-ORD and SHOP-ORD in table 36, would return two rows and fail here.
        EXPECT_EQ(read(c.table, {{field, number.text()}}, {field}), valueMatrix({{number}}));
        if (c.lineTable) {
            const int32_t lineField = numberField(c.lineCols, c.line);
            EXPECT_EQ(read(c.lineTable, {{lineField, number.text()}}, {lineField}), valueMatrix({{number}}));
        }
    }
    EXPECT_EQ(gateway->IsOk(), 1);
}

// One malformed PutDocument call and the text it must log; what only labels a failure.
struct BadDocument {
    const char* what;
    Variant headerCols, headerValues;
    int32_t lineTable;
    Variant lineCols, lineValues;
    const char* text;
};

TEST_F(Documents, ArgumentsAreCheckedBeforeAnythingIsWritten) {
    Variant cols = fieldList({1, 3});
    Variant values = valueVector({1, "D1"});
    Variant lineCols = fieldList({1, 3, 4});
    Variant lines = valueMatrix({{1, "D1", 10000}});
    // Each row breaks one argument and keeps those checked before it valid. The last two rows have
    // well-formed arrays whose sizes disagree, for example two line fields against a row of three
    // values.
    const std::vector<BadDocument> cases{
        {"header columns", Variant("1"), values, 0, Variant(), Variant(),
         "invalid fields numbers (for document header)"},
        {"no line columns", cols, values, 37, Variant(), lines, "invalid fields numbers (for document items)"},
        {"header values", cols, Variant(), 0, Variant(), Variant(), "invalid header values"},
        {"line values", cols, values, 37, lineCols, valueVector({1}), "invalid items values"},
        {"header count", cols, valueVector({1}), 0, Variant(), Variant(),
         "numbers of header fields and header values are different"},
        {"line count", cols, values, 37, fieldList({1, 3}), valueMatrix({{1, "D1", 10000}}),
         "numbers of item fields and item values are different"},
    };
    for (const BadDocument& c : cases) {
        log->clear();
        Variant number = "untouched";
        // If the call does not throw, the code stays S_OK and the comparison below fails.
        HRESULT code = S_OK;
        try {
            gateway->PutDocument("SHOP-ORD", 36, c.headerCols, c.headerValues, c.lineTable, c.lineCols, c.lineValues,
                                 Out<Variant>(&number));
        } catch (const AutomationError& e) {
            code = e.code();
        }
        EXPECT_EQ(code, E_INVALIDARG) << c.what;
        EXPECT_TRUE(log->has(LogError, c.text, "CCFGateway::PutDocument")) << c.what << "\n" << log->dump();
        // A refused argument leaves the out-parameter alone, unlike a failed write, which sets it
        // to an empty text.
        EXPECT_EQ(number, Variant("untouched")) << c.what;
    }
    // The last number is still empty, so the checks ran before a number was drawn from the series.
    EXPECT_EQ(read(309, {{1, "SHOP-ORD"}}, {8}), valueMatrix({{""}}));
}

}  // namespace
}  // namespace quellon::cfgate::test
