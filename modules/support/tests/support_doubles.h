#pragma once
// What the support library is tested against: a log manager that records its
// lines, a connector service that answers rate records and table information
// and records what it was asked, and an owner module whose Globals the test sets.
#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/htable.h"
#include "modules/support/cmlibrary.h"
#include "platform/automation/classinfo.h"

namespace quellon::modules::testing {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

class RecordingLog final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void WriteLogLine(int16_t level, const std::string& source, int16_t code, const std::string& text);
    // "level|source|text"
    std::vector<std::string> lines;
    bool broken = false;  // every call fails
};

class FakeConnector final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    int32_t GetTableInfo(const Variant& table, std::optional<Out<Variant>> result);
    int32_t GetRecordCols(const Variant& table, const Variant& filters, const Variant& columns,
                          const Variant& searchMethod, std::optional<Out<Variant>> result, const Variant& keys);
    int32_t GetRecordsetCols(const Variant& table, const Variant& filters, const Variant& columns,
                             std::optional<Out<Variant>> result, const Variant& keys);
    int32_t PutRecordCols(const Variant& table, const Variant& filters, const Variant& values, const Variant& keys);
    // The members a module needs and these tests never call.
    Variant unused(Args) { return 0; }

    struct Call {
        int32_t table;
        Variant filters, columns;
        std::string searchMethod;
        bool keysEmpty;
        std::string operation;  // the member that was called
        Variant keys, values;
    };
    std::vector<Call> calls;
    // Rate records by the code filter they answer, each a map field -> value.
    std::map<std::string, std::map<int, Variant>> records;
    Variant tableInfo;
    int32_t ret = 0;
    // When set, answers GetRecordCols, GetRecordsetCols and PutRecordCols: the
    // Ret, with the result written to the second argument.
    std::function<int32_t(const Call& call, Variant& result)> respond;
};

// A module with only some of the service's members.
class PartialService final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    Variant GetRecordCols(Args) { return 0; }
};

class FakeModule final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    Variant Globals() {
        ++reads;
        return globals;
    }
    Variant globals;
    int reads = 0;
};

// A library bound to a module whose Globals hold all four entries.
class LibraryTest : public ::testing::Test {
protected:
    LibraryTest();
    // SetParent, then forgets what initialising logged.
    void bind();
    void setInitValue(const std::string& name, const Variant& value) { initList->add(name, value); }
    const std::vector<std::string>& lines() const { return log->lines; }

    Ref<RecordingLog> log = make<RecordingLog>();
    Ref<FakeConnector> connector = make<FakeConnector>();
    Ref<THTable> initList = make<THTable>();
    Ref<THTable> userInfo = make<THTable>();
    Ref<THTable> globals = make<THTable>();
    Ref<FakeModule> module = make<FakeModule>();
    CMLibrary lib{"QLTellmar"};
};

// A library test on the day 14 December 2026, noon, of the platform clock.
class DayFixedTest : public LibraryTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

Date ymd(int year, int month, int day, int hour = 0, int minute = 0);

// Array builders and readers for the expectations.
Variant row(std::vector<Variant> values);
Variant matrix(int32_t firstRow, const std::vector<std::vector<Variant>>& rows, int32_t firstColumn = 0);
// "a,b,c" for a one-dimensional array, rows joined by ";" for two; "<empty>" for Empty.
std::string show(const Variant& v);

}  // namespace quellon::modules::testing
