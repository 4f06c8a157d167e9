// Record operations against the demo company: what modules read and write.
#include <tuple>

#include "erp/connector/return_codes.h"
#include "erp/connector/tests/cfgate_test_support.h"

namespace quellon::cfgate::test {
namespace {

class Records : public GatewayTest {
protected:
    void SetUp() override { ASSERT_TRUE(init()) << log->dump(); }

    Variant record(int32_t table, const std::vector<std::pair<int32_t, std::string>>& filters,
                   const std::vector<int32_t>& columns, const char* method = "-",
                   const std::vector<int32_t>& key = {}) {
        Variant result;
        EXPECT_EQ(gateway->GetRecordCols(table, filterArray(filters), fieldList(columns), method, Out<Variant>(&result),
                                         key.empty() ? Variant() : fieldList(key)),
                  RetOk)
            << log->dump();
        return result;
    }
    Variant records(int32_t table, const Variant& filters, const std::vector<int32_t>& columns,
                    const Variant& key = {}) {
        Variant result;
        EXPECT_EQ(gateway->GetRecordsetCols(table, filters, fieldList(columns), Out<Variant>(&result), key), RetOk)
            << log->dump();
        return result;
    }
};

Date dateOf(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    return *dateFromParts(text::DateParts{y, m, d, hh, mm, ss});
}

TEST_F(Records, TableInfoDescribesEveryField) {
    Variant info;
    ASSERT_EQ(gateway->GetTableInfo(27, Out<Variant>(&info)), RetOk);
    const SafeArray& a = info.array();
    ASSERT_EQ(a.dims(), 2);
    EXPECT_EQ(a.lbound(1), 0);
    EXPECT_EQ(a.ubound(2), 4);
    EXPECT_GT(a.ubound(1), 10);
    // No., its name, a normal field, part of the primary key, 21 bytes.
    EXPECT_EQ(a.at(0, 0), Variant(1));
    EXPECT_EQ(a.at(0, 1), Variant("No."));
    EXPECT_EQ(a.at(0, 2), Variant(0));
    EXPECT_EQ(a.at(0, 3), Variant(1));
    EXPECT_EQ(a.at(0, 4), Variant(21));
}

TEST_F(Records, ReadsOneRecordFirstOrLastInKeyOrder) {
    EXPECT_EQ(record(18, {{1, "C10000"}}, {1, 2, 20}),
              valueVector({Variant("C10000"), Variant("Cannon Group"), Variant(5000.0)}));
    Variant first = record(18, {{1, "C10000|C20000|C30000"}}, {1}, "-", {2});
    Variant last = record(18, {{1, "C10000|C20000|C30000"}}, {1}, "+", {2});
    EXPECT_EQ(first, valueVector({Variant("C30000")}));  // Blanemark before Cannon before Selangorian
    EXPECT_EQ(last, valueVector({Variant("C20000")}));
    // Nothing found: no result, and still success.
    Variant none;
    EXPECT_EQ(
        gateway->GetRecordCols(18, filterArray({{1, "NOBODY"}}), fieldList({1}), "-", Out<Variant>(&none), Variant()),
        RetOk);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(gateway->IsOk(), 1);
}

TEST_F(Records, ReadsRecordSetsWithFlowFields) {
    Variant set = records(18, filterArray({{1, "C10000..C20000"}}), {1, 59}, fieldList({1}));
    const SafeArray& a = set.array();
    ASSERT_EQ(a.ubound(1), 1);
    EXPECT_EQ(a.at(0, 0), Variant("C10000"));
    EXPECT_EQ(a.at(1, 0), Variant("C20000"));
    EXPECT_GT(a.at(0, 1).r8(), 0.0);  // the balance is calculated, not stored
    // Filter arrays may come by reference and with other lower bounds, field numbers as any number.
    SafeArray filters = SafeArray::vector(1, 1);
    filters.at(1) = SafeArray::of({Variant(int16_t{1}), Variant("C10000")});
    Variant byRefTarget = filters;
    EXPECT_EQ(records(18, Variant::byRef(byRefTarget), {2}), valueMatrix({{Variant("Cannon Group")}}));
    EXPECT_TRUE(records(18, filterArray({{1, "NOBODY"}}), {1}).isEmpty());
}

TEST_F(Records, UpdatesExactlyOneRecordOrNothing) {
    Variant both = filterArray({{1, "C10000|C20000"}});
    EXPECT_EQ(gateway->PutRecordCols(18, both, fieldValues({{2, Variant("X")}}), Variant()), RetNotOneRecord);
    EXPECT_TRUE(log->has(LogError, "errcode: 0x00000FA1", "CCFGateway::PutRecordCols")) << log->dump();
    Variant one = filterArray({{1, "C10000"}});
    // A text for a date field: refused, and the name given with it is not written either.
    EXPECT_EQ(
        gateway->PutRecordCols(18, one, fieldValues({{2, Variant("Changed")}, {54, Variant("yesterday")}}), Variant()),
        RetTypeMismatch);
    EXPECT_TRUE(log->has(LogError, "expected date", "CCFGateway::VariantToField"));
    // An empty value leaves its field as it is.
    EXPECT_EQ(gateway->PutRecordCols(
                  18, one, fieldValues({{2, Variant()}, {20, Variant(7500.5)}, {54, Variant(dateOf(2024, 5, 6))}}),
                  Variant()),
              RetOk)
        << log->dump();
    EXPECT_EQ(record(18, {{1, "C10000"}}, {2, 20, 54}),
              valueVector({Variant("Cannon Group"), Variant(7500.5), Variant(dateOf(2024, 5, 6))}));
    EXPECT_EQ(gateway->IsOk(), 1);
}

// A write list, as the validation module gathers it: each column a table, its filters, its values
// (field numbers, then a row per record the filters select, in key order) and its key.
Variant writeList(const std::vector<std::tuple<int32_t, Variant, Variant>>& writes) {
    SafeArray w = SafeArray::matrix(0, 3, 0, static_cast<int32_t>(writes.size()) - 1);
    for (size_t i = 0; i < writes.size(); ++i) {
        const int32_t c = static_cast<int32_t>(i);
        w.at(0, c) = std::get<0>(writes[i]);
        w.at(1, c) = std::get<1>(writes[i]);
        w.at(2, c) = std::get<2>(writes[i]);
    }
    return Variant(std::move(w));
}

// A save of an order as its page showed it: the lines and the header at the versions read, in one
// write. A record changed since, a line added or deleted since, refuses the whole write with 4007,
// and the connector stays usable; a record whose values change nothing is not written.
TEST_F(Records, AWriteOfRecordsAtTheirVersionsIsRefusedWholeWhenOneChangedSince) {
    const Variant order = filterArray({{1, "1"}, {3, "SO1006"}});
    const Variant header = record(36, {{1, "1"}, {3, "SO1006"}}, {1, 3, 11, CF_VERSION_FIELD});
    const Variant lines = records(37, order, {1, 3, 4, 15, CF_VERSION_FIELD});
    ASSERT_TRUE(header.isArray() && lines.isArray());
    const SafeArray& l = lines.array();
    ASSERT_GE(l.ubound(1), 1);
    const Variant headerVersion = header.array().at(3);
    // The header's reference and the first line's quantity, every line at the version read.
    auto save = [&](const std::string& reference, double quantity, const Variant& versionOfHeader) {
        std::vector<std::vector<Variant>> rows{{1, 3, 4, 15, CF_VERSION_FIELD}};
        for (int32_t r = 0; r <= l.ubound(1); ++r)
            rows.push_back({l.at(r, 0), l.at(r, 1), l.at(r, 2), r == 0 ? Variant(quantity) : l.at(r, 3), l.at(r, 4)});
        return gateway->PutRecords(writeList(
            {{37, order, valueMatrix(rows)},
             {36, order, valueMatrix({{1, 3, 11, CF_VERSION_FIELD}, {1, "SO1006", reference, versionOfHeader}})}}));
    };
    ASSERT_EQ(save("FIRST", 7, headerVersion), RetOk) << log->dump();
    const Variant after = records(37, order, {15, CF_VERSION_FIELD});
    EXPECT_EQ(after.array().at(0, 0), Variant(7.0));
    EXPECT_NE(after.array().at(0, 1), l.at(0, 4)) << "the line changed has a new version";
    EXPECT_EQ(after.array().at(1, 1), l.at(1, 4)) << "a line whose values changed nothing is not written";
    // The same page's write again: the first line and the header changed since. Nothing is written,
    // though the header's own version would have been the one its entry names.
    EXPECT_EQ(save("SECOND", 8, record(36, {{1, "1"}, {3, "SO1006"}}, {CF_VERSION_FIELD}).array().at(0)), RetRecordChanged);
    EXPECT_EQ(record(36, {{1, "1"}, {3, "SO1006"}}, {11}), valueVector({Variant("FIRST")}));
    EXPECT_EQ(records(37, order, {15}).array().at(0, 0), Variant(7.0));
    EXPECT_EQ(gateway->IsOk(), 1);
    // A line deleted since: the lines its filters select are not those it names.
    ASSERT_EQ(gateway->DeleteRecordset(37, filterArray({{1, "1"}, {3, "SO1006"}, {4, "10000"}}), Variant()), RetOk);
    EXPECT_EQ(save("THIRD", 9, record(36, {{1, "1"}, {3, "SO1006"}}, {CF_VERSION_FIELD}).array().at(0)), RetRecordChanged);
    EXPECT_EQ(record(36, {{1, "1"}, {3, "SO1006"}}, {11}), valueVector({Variant("FIRST")}));
    // Without versions, a count that does not fit is the old refusal, 4001.
    EXPECT_EQ(gateway->PutRecords(writeList({{37, order, valueMatrix({{15}, {1.0}})}})), RetNotOneRecord);
}

// A new line and a deleted line, written with the versions of the order their page showed: the
// header and every line compared, the line made or removed in the same write. A page drawn before
// another user's save of the line to delete, or before another new line, writes nothing.
TEST_F(Records, ALineIsMadeOrDeletedOnlyOnTheOrderAsItsPageShowedIt) {
    const Variant order = filterArray({{1, "1"}, {3, "SO1006"}});
    auto lineFilter = [](const std::string& no) { return filterArray({{1, "1"}, {3, "SO1006"}, {4, no}}); };
    auto versions = [&] {
        std::vector<std::vector<Variant>> rows{{CF_VERSION_FIELD}};
        const Variant lines = records(37, order, {CF_VERSION_FIELD});
        for (int32_t r = 0; lines.isArray() && r <= lines.array().ubound(1); ++r) rows.push_back({lines.array().at(r, 0)});
        return std::make_pair(record(36, {{1, "1"}, {3, "SO1006"}}, {CF_VERSION_FIELD}).array().at(0), valueMatrix(rows));
    };
    const auto [header, lines] = versions();
    const Variant shown = valueMatrix({{CF_VERSION_FIELD}, {header}});
    auto newLine = [&](const Variant& headerShown, const Variant& linesShown, const std::string& no) {
        return gateway->PutRecords(writeList({{36, order, headerShown},
                                              {37, order, linesShown},
                                              {37, lineFilter(no), valueMatrix({{1, 3, 4, 15, CF_VERSION_FIELD},
                                                                                {1, "SO1006", std::stoi(no), 2.0, 0}})}}));
    };
    ASSERT_EQ(newLine(shown, lines, "90000"), RetOk) << log->dump();
    EXPECT_EQ(record(37, {{1, "1"}, {3, "SO1006"}, {4, "90000"}}, {15}), valueVector({Variant(2.0)}));
    EXPECT_EQ(versions().first, header) << "the header compared is not written";
    // The same page's New line again: a line was added since. A line of the number made exists already.
    EXPECT_EQ(newLine(shown, lines, "100000"), RetRecordChanged);
    EXPECT_EQ(newLine(shown, versions().second, "90000"), RetRecordChanged);
    EXPECT_TRUE(record(37, {{1, "1"}, {3, "SO1006"}, {4, "100000"}}, {15}).isEmpty());
    EXPECT_EQ(gateway->IsOk(), 1);

    // Delete line of 90000 from a page drawn before another user saved its quantity: refused whole.
    const auto [headerNow, linesNow] = versions();
    auto deleteLine = [&](const Variant& linesShown) {
        return gateway->PutRecords(writeList({{36, order, valueMatrix({{CF_VERSION_FIELD}, {headerNow}})},
                                              {37, order, linesShown},
                                              {37, lineFilter("90000"), Variant()}}));
    };
    ASSERT_EQ(gateway->PutRecordCols(37, lineFilter("90000"), fieldValues({{15, Variant(7.0)}}), Variant()), RetOk);
    EXPECT_EQ(deleteLine(linesNow), RetRecordChanged);
    EXPECT_EQ(record(37, {{1, "1"}, {3, "SO1006"}, {4, "90000"}}, {15}), valueVector({Variant(7.0)}));
    // From a page that shows it as it stands, the line goes, and the others stay.
    const size_t before = records(37, order, {4}).array().size();
    EXPECT_EQ(deleteLine(versions().second), RetOk) << log->dump();
    EXPECT_TRUE(record(37, {{1, "1"}, {3, "SO1006"}, {4, "90000"}}, {15}).isEmpty());
    EXPECT_EQ(records(37, order, {4}).array().size(), before - 1);
    EXPECT_EQ(gateway->IsOk(), 1);
}

TEST_F(Records, DeletesTheFilteredSet) {
    Variant c10000 = filterArray({{3, "C10000"}});
    ASSERT_FALSE(records(21, c10000, {1}).isEmpty());
    EXPECT_EQ(gateway->DeleteRecordset(21, c10000, Variant()), RetOk);
    EXPECT_TRUE(records(21, c10000, {1}).isEmpty());
    EXPECT_FALSE(records(21, Variant(), {1}).isEmpty());                // other customers' entries stay
    EXPECT_EQ(gateway->DeleteRecordset(21, c10000, Variant()), RetOk);  // nothing left: still fine
}

TEST_F(Records, KeepsDatesTimesAndEmptyDatesApart) {
    std::vector<int32_t> cols{1, 2, 9, 10};
    Variant number;
    ASSERT_EQ(gateway->PutDocument("", 5008, fieldList(cols),
                                   valueVector({Variant(900), Variant("CT1"), Variant(dateOf(2024, 2, 29)),
                                                Variant(dateOf(1899, 12, 30, 13, 45, 10))}),
                                   0, Variant(), Variant(), Out<Variant>(&number)),
              RetOk)
        << log->dump();
    ASSERT_EQ(gateway->PutDocument("", 5008, fieldList({1}), valueVector({Variant(901)}), 0, Variant(), Variant(),
                                   Out<Variant>(&number)),
              RetOk);
    EXPECT_EQ(record(5008, {{1, "900"}}, {9, 10}),
              valueVector({Variant(dateOf(2024, 2, 29)), Variant(Date{(13 * 3600 + 45 * 60 + 10) / 86400.0})}));
    EXPECT_EQ(record(5008, {{1, "901"}}, {9, 10}), valueVector({Variant(), Variant()}));
}

TEST_F(Records, ListsCompaniesAndFlushes) {
    Variant companies;
    EXPECT_EQ(gateway->call("GetCompanies", {Variant::byRef(companies)}), Variant(RetOk));
    EXPECT_EQ(companies, textArray({"Demo Company"}));
    gateway->FlushCache();
    EXPECT_TRUE(log->lines().size() == 1u) << log->dump();  // only the Init line
    EXPECT_EQ(gateway->IsOk(), 1);
}

TEST_F(Records, FlushWithoutWebUserRecordOnlyLogs) {
    ASSERT_TRUE(init({"webusers=50001"}));
    ASSERT_EQ(gateway->DeleteRecordset(50001, Variant(), Variant()), RetOk);
    log->clear();
    gateway->FlushCache();
    EXPECT_TRUE(log->has(LogError, "errcode: 0x00000FA0", "CCFGateway::FlushCache")) << log->dump();
    EXPECT_EQ(gateway->IsOk(), 1);
}

}  // namespace
}  // namespace quellon::cfgate::test
