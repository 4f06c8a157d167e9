/*
 * Supplies the objects that the library is tested against, and helpers that build and print its
 * data. The log keeps its lines as text, and the connector records each call before answering it
 * from values or a function that the test has set. LibraryTest's constructor registers these
 * objects by name in the globals and hands the globals to the module. After that, bind attaches
 * the library to the module and empties the log, so a test sees only the lines it caused itself.
 */
#include "modules/support/tests/support_doubles.h"

#include <chrono>

#include "platform/automation/convert.h"
#include "platform/os/clock.h"

namespace quellon::modules::testing {

const ClassInfo& RecordingLog::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<RecordingLog>("Test.SupportLog", "{6A1E0C1D-5B7E-4F0A-9A51-2C3D4E5F6071}")
                                      .method("WriteLogLine", 2, &RecordingLog::WriteLogLine);
    return info;
}

// A line is kept as level, source and text, such as "2|QLTellmar.CMLibrary.Column|...". The third
// argument is left out, so tests can't check it.
void RecordingLog::WriteLogLine(int16_t level, const std::string& source, int16_t, const std::string& text) {
    // Throwing before the line is stored leaves the list unchanged, which lets a test see how the
    // library copes with a failing log.
    if (broken) throw AutomationError(E_FAIL, "the log is full");
    lines.push_back(std::to_string(level) + "|" + source + "|" + text);
}

const ClassInfo& FakeConnector::staticClassInfo() {
    // The names bound to unused can be looked up like the others, though this double gives them no
    // behaviour of their own. The numbers are the ids by which a call can arrive instead of by
    // name.
    static const ClassInfo info =
        ClassInfo::of<FakeConnector>("Test.SupportConnector", "{6A1E0C1D-5B7E-4F0A-9A51-2C3D4E5F6072}")
            .outMethod("GetTableInfo", 1, &FakeConnector::GetTableInfo)
            .outMethod("GetRecordCols", 2, &FakeConnector::GetRecordCols)
            .outMethod("GetRecordsetCols", 3, &FakeConnector::GetRecordsetCols)
            .outMethod("PutRecordCols", 4, &FakeConnector::PutRecordCols)
            .raw("PutDocument", 12, Method, &FakeConnector::unused)
            .raw("DeleteRecordset", 13, Method, &FakeConnector::unused)
            .raw("GetCompanies", 18, Method, &FakeConnector::unused)
            .raw("FlushCache", 19, Method, &FakeConnector::unused);
    return info;
}

int32_t FakeConnector::GetTableInfo(const Variant& table, std::optional<Out<Variant>> result) {
    calls.push_back({table.toI4(), {}, {}, {}, true, "GetTableInfo", {}, {}});
    // A nonzero code leaves the caller's result untouched, and a caller may also pass no result at
    // all.
    if (ret == 0 && result) *result = tableInfo;
    return ret;
}

int32_t FakeConnector::GetRecordCols(const Variant& table, const Variant& filters, const Variant& columns,
                                     const Variant& searchMethod, std::optional<Out<Variant>> result,
                                     const Variant& keys) {
    calls.push_back({table.toI4(), filters, columns, searchMethod.toText(), keys.isEmpty(), "GetRecordCols", keys, {}});
    // When respond is set it decides alone: ret and records are ignored, and its answer is handed
    // over even with an error code.
    if (respond) {
        Variant answer;
        int32_t code = respond(calls.back(), answer);
        if (result) *result = answer;
        return code;
    }
    if (ret != 0 || !result) return ret;
    // The record is found by the value in the first filter pair. With a filter such as (18, "C1")
    // the key is "C1"; the field number and further pairs are not looked at.
    auto found = records.find(filters.array().at(0).array().at(1).toText());
    // A missing record counts as success with the result left as it was, so the caller has to tell
    // it by the result and not by the code.
    if (found == records.end()) return 0;
    std::vector<Variant> values;
    // Values follow the order of the requested columns: asking for fields 3 and 1 gives field 3
    // first.
    for (const Variant& field : columns.array().elements()) values.push_back(found->second[field.toI4()]);
    *result = makeArray(std::move(values));
    return 0;
}

int32_t FakeConnector::GetRecordsetCols(const Variant& table, const Variant& filters, const Variant& columns,
                                        std::optional<Out<Variant>> result, const Variant& keys) {
    calls.push_back({table.toI4(), filters, columns, {}, keys.isEmpty(), "GetRecordsetCols", keys, {}});
    Variant answer;
    int32_t code = respond ? respond(calls.back(), answer) : ret;
    // Without respond the answer is Empty, and it is still written over whatever the caller's
    // result held.
    if (result) *result = answer;
    return code;
}

int32_t FakeConnector::PutRecordCols(const Variant& table, const Variant& filters, const Variant& values,
                                     const Variant& keys) {
    calls.push_back({table.toI4(), filters, {}, {}, keys.isEmpty(), "PutRecordCols", keys, values});
    // respond needs somewhere to write an answer, but a put hands nothing back except the code.
    Variant ignored;
    return respond ? respond(calls.back(), ignored) : ret;
}

const ClassInfo& PartialService::staticClassInfo() {
    // GetRecordCols has the same name and id as in the connector double, but it is the only method
    // here, so a lookup of any other connector method finds nothing.
    static const ClassInfo info =
        ClassInfo::of<PartialService>("Test.PartialService", "{6A1E0C1D-5B7E-4F0A-9A51-2C3D4E5F6073}")
            .raw("GetRecordCols", 2, Method, &PartialService::GetRecordCols);
    return info;
}

const ClassInfo& FakeModule::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<FakeModule>("Test.SupportModule", "{6A1E0C1D-5B7E-4F0A-9A51-2C3D4E5F6074}")
                                      .get("Globals", 1, &FakeModule::Globals);
    return info;
}

LibraryTest::LibraryTest() {
    globals->add("LogManager", log);
    // A derived fixture can replace an entry by adding the same name again, as ShopTest does with
    // its proxy.
    globals->add("NF20Gateway", connector);
    globals->add("InitList", initList);
    globals->add("UserInfo", userInfo);
    module->globals = globals;
}

void LibraryTest::bind() {
    // A failed ASSERT returns from bind only. The log is emptied afterwards because binding may
    // write lines of its own.
    ASSERT_TRUE(lib.SetParent(module));
    log->lines.clear();
}

void DayFixedTest::SetUp() {
    using namespace std::chrono;
    os::setClock([] { return sys_days{year{2026} / December / 14} + hours{12}; });
    bind();
}

void DayFixedTest::TearDown() { os::setClock({}); }

Date ymd(int year, int month, int day, int hour, int minute) {
    // The parts must form a real date, as the result is dereferenced at once.
    return *dateFromParts({.year = year, .month = month, .day = day, .hour = hour, .minute = minute});
}

Variant row(std::vector<Variant> values) { return makeArray(std::move(values)); }

Variant matrix(int32_t firstRow, const std::vector<std::vector<Variant>>& rows, int32_t firstColumn) {
    // The first row sets the width, so the other rows must be at least as long; further values in
    // them are ignored.
    int32_t columns = rows.empty() ? 0 : static_cast<int32_t>(rows[0].size());
    // Upper bounds are inclusive, hence the minus 1: one row starting at 3 gets the bounds 3 to 3.
    SafeArray a = SafeArray::matrix(firstRow, firstRow + static_cast<int32_t>(rows.size()) - 1, firstColumn,
                                    firstColumn + columns - 1);
    for (size_t r = 0; r < rows.size(); ++r)
        for (int32_t c = 0; c < columns; ++c) a.at(firstRow + static_cast<int32_t>(r), firstColumn + c) = rows[r][c];
    return a;
}

namespace {
// A nested array goes back through show and gets parentheses, so a filter row prints as
// "(79,ab|cd)".
std::string element(const Variant& v) { return v.isEmpty() ? "<empty>" : v.isArray() ? "(" + show(v) + ")" : v.toText(); }
}  // namespace

// Elements are joined by commas and rows by semicolons. Apart from Empty, the value must be an
// array.
std::string show(const Variant& v) {
    if (v.isEmpty()) return "<empty>";
    const SafeArray& a = v.array();
    std::string out;
    if (a.dims() == 1) {
        // The separator depends on the lower bound and not on 0, so an array starting at 3 doesn't
        // begin with a comma. An array without elements gives an empty text.
        for (int32_t i = a.lbound(1); i <= a.ubound(1); ++i) out += (i > a.lbound(1) ? "," : "") + element(a.at(i));
        return out;
    }
    for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r) {
        if (r > a.lbound(1)) out += ";";
        for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c) out += (c > a.lbound(2) ? "," : "") + element(a.at(r, c));
    }
    return out;
}

}  // namespace quellon::modules::testing
