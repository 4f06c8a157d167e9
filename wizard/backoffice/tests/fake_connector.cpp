/*
 * Plays the ERP connector for the tests, answering from rows held in memory by table and field
 * number. Each of the six table calls implemented here first notes itself in calls, then asks
 * failure() whether the test planned a failure at this point, and only then reads or changes rows.
 * A test therefore sets up rows, existing and failures beforehand and can examine calls and rows
 * afterwards. Calls that were made to fail are noted too, but leave the rows untouched.
 */
#include "wizard/backoffice/tests/fake_connector.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quellon::wizard::testing {

// The plug-in reaches these methods by name, so the strings must match those given to
// connectorCall.
const ClassInfo& FakeConnector::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<FakeConnector>("Test.FakeConnector", "{0D1F0000-0000-0000-0000-00000000B001}")
                                      .outMethod("GetTableInfo", 1, &FakeConnector::GetTableInfo)
                                      .outMethod("GetRecordCols", 2, &FakeConnector::GetRecordCols)
                                      .outMethod("GetRecordsetCols", 3, &FakeConnector::GetRecordsetCols)
                                      .outMethod("PutRecordCols", 4, &FakeConnector::PutRecordCols)
                                      .outMethod("PutDocument", 12, &FakeConnector::PutDocument)
                                      .outMethod("DeleteRecordset", 13, &FakeConnector::DeleteRecordset)
                                      .method("FlushCache", 19, &FakeConnector::FlushCache);
    return info;
}

// Undoes the quoting of a filter: the outer quotes go and a doubled quote becomes one, so 'A''B'
// gives A'B and a bare pair of quotes the empty string. Text without outer quotes is returned
// unchanged.
std::string filterValue(const std::string& f) {
    if (f.size() >= 2 && f.front() == '\'' && f.back() == '\'') {
        std::string out;
        for (size_t i = 1; i + 1 < f.size(); ++i) {
            out += f[i];
            if (f[i] == '\'') ++i;
        }
        return out;
    }
    return f;
}

// Keeps the filters as pairs of field number and text, with the quoting still in place. Anything
// but an array is noted as a call without filters.
Call& FakeConnector::record(const std::string& member, int32_t table, const Variant& filters) {
    Call call{member, table, {}};
    if (filters.deref().isArray())
        for (const Variant& f : filters.deref().array().elements())
            call.filters.emplace_back(f.array().at(0).toI4(), f.array().at(1).toText());
    calls.push_back(std::move(call));
    return calls.back();
}

// Counts the calls per member and table, starting at 1: a failure with at = 2 lets the first call
// through and hits the second. It either throws or yields the code to return; nullopt lets the
// call proceed.
std::optional<int32_t> FakeConnector::failure(const std::string& member, int32_t table) {
    const int n = ++counts[{member, table}];
    for (const Failure& f : failures)
        if (f.member == member && f.table == table && f.at == n) {
            if (f.raise) throw AutomationError(0x80004005, "the connector went away");
            return f.ret;
        }
    return std::nullopt;
}

// A row must satisfy all filters, and a field it lacks counts as empty. The pointers lead into
// rows[table] and are good only until rows are added to or removed from that table.
std::vector<Row*> FakeConnector::matching(int32_t table, const Variant& filters) {
    std::vector<Row*> out;
    for (Row& row : rows[table]) {
        bool ok = true;
        if (filters.deref().isArray())
            for (const Variant& f : filters.deref().array().elements()) {
                auto it = row.find(f.array().at(0).toI4());
                const std::string have = it == row.end() ? std::string() : it->second.toText();
                if (have != filterValue(f.array().at(1).toText())) ok = false;
            }
        if (ok) out.push_back(&row);
    }
    return out;
}

int32_t FakeConnector::GetTableInfo(const Variant& table, Out<Variant> result) {
    record("GetTableInfo", table.toI4(), Variant());
    if (auto f = failure("GetTableInfo", table.toI4())) return *f;
    result = Variant();
    // Any non-zero code makes tablesExist report the table as Missing.
    return existing.count(table.toI4()) ? 0 : 721997;
}

int32_t FakeConnector::GetRecordCols(const Variant& table, const Variant& filters, const Variant& columns,
                                     const Variant& method, Out<Variant> result, const Variant&) {
    record("GetRecordCols", table.toI4(), filters);
    EXPECT_EQ(method.toText(), "-");
    result = Variant();
    if (auto f = failure("GetRecordCols", table.toI4())) return *f;
    auto found = matching(table.toI4(), filters);
    // No match is a success with an empty result, which readLists takes as the sign to create the
    // setup record.
    if (found.empty()) return 0;
    std::vector<Variant> values;
    for (const Variant& c : columns.array().elements()) {
        auto it = found.front()->find(c.toI4());
        // A missing field still yields a value, so that the values stay in step with the requested
        // columns.
        values.push_back(it == found.front()->end() ? Variant(std::string()) : it->second);
    }
    result = makeArray(std::move(values));
    return 0;
}

int32_t FakeConnector::GetRecordsetCols(const Variant& table, const Variant& filters, const Variant& columns,
                                        Out<Variant> result, const Variant&) {
    record("GetRecordsetCols", table.toI4(), filters);
    result = Variant();
    if (auto f = failure("GetRecordsetCols", table.toI4())) return *f;
    auto found = matching(table.toI4(), filters);
    if (found.empty()) return 0;
    const auto& cols = columns.array().elements();
    // Bounds are inclusive: three rows of two columns give 0 to 2 and 0 to 1. The return for no
    // matches above keeps the upper row bound from becoming -1.
    SafeArray a = SafeArray::matrix(0, static_cast<int32_t>(found.size()) - 1, 0, static_cast<int32_t>(cols.size()) - 1);
    for (size_t r = 0; r < found.size(); ++r)
        for (size_t c = 0; c < cols.size(); ++c) {
            auto it = found[r]->find(cols[c].toI4());
            a.at(static_cast<int32_t>(r), static_cast<int32_t>(c)) = it == found[r]->end() ? Variant(std::string()) : it->second;
        }
    result = Variant(std::move(a));
    return 0;
}

// Changes one existing row; no match or several give 4001. The values form a matrix with field
// numbers in row 0 and their values in row 1.
int32_t FakeConnector::PutRecordCols(const Variant& table, const Variant& filters, const Variant& values, const Variant&) {
    record("PutRecordCols", table.toI4(), filters);
    if (auto f = failure("PutRecordCols", table.toI4())) return *f;
    auto found = matching(table.toI4(), filters);
    if (found.size() != 1) return 4001;
    const SafeArray& a = values.array();
    for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c) {
        const Variant& v = a.at(1, c);
        if (v.toText().empty()) continue;  // an empty value leaves the field
        (*found.front())[a.at(0, c).toI4()] = v;
    }
    return 0;
}

// Appends a row without looking for an existing one, so a second call with the same values leaves
// two.
int32_t FakeConnector::PutDocument(const Variant& series, const Variant& headerTable, const Variant& headerCols,
                                   const Variant& headerValues, const Variant& lineTable, const Variant&, const Variant&,
                                   Out<Variant> result) {
    record("PutDocument", headerTable.toI4(), Variant());
    EXPECT_EQ(series.toText(), "");
    EXPECT_EQ(lineTable.toI4(), 0);
    result = Variant();
    if (auto f = failure("PutDocument", headerTable.toI4())) return *f;
    Row row;
    const auto& cols = headerCols.array().elements();
    const auto& values = headerValues.array().elements();
    EXPECT_EQ(cols.size(), values.size());
    for (size_t i = 0; i < cols.size() && i < values.size(); ++i) {
        // The reason readLists casts its field numbers to int16_t.
        EXPECT_EQ(cols[i].type(), VarType::I2);
        row[cols[i].toI4()] = values[i];
    }
    rows[headerTable.toI4()].push_back(std::move(row));
    return 0;
}

int32_t FakeConnector::DeleteRecordset(const Variant& table, const Variant& filters, const Variant&) {
    record("DeleteRecordset", table.toI4(), filters);
    if (auto f = failure("DeleteRecordset", table.toI4())) return *f;
    auto& list = rows[table.toI4()];
    std::vector<Row> kept;
    // Rows are told apart by address, so the table must stay as it is during the loop; the
    // survivors are copied and replace it afterwards. Deleting nothing also returns 0.
    auto doomed = matching(table.toI4(), filters);
    for (Row& r : list)
        if (std::find(doomed.begin(), doomed.end(), &r) == doomed.end()) kept.push_back(r);
    list = std::move(kept);
    return 0;
}

}  // namespace quellon::wizard::testing
