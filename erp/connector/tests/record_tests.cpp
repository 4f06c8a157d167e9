// Record operations against the demo company: what modules read and write.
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
    EXPECT_TRUE(log->lines.size() == 1u) << log->dump();  // only the Init line
    EXPECT_EQ(gateway->IsOk(), 1);
}

TEST_F(Records, FlushWithoutWebUserRecordOnlyLogs) {
    ASSERT_TRUE(init({"webusers=50001"}));
    ASSERT_EQ(gateway->DeleteRecordset(50001, Variant(), Variant()), RetOk);
    log->lines.clear();
    gateway->FlushCache();
    EXPECT_TRUE(log->has(LogError, "errcode: 0x00000FA0", "CCFGateway::FlushCache")) << log->dump();
    EXPECT_EQ(gateway->IsOk(), 1);
}

}  // namespace
}  // namespace quellon::cfgate::test
