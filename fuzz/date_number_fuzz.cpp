// libFuzzer target for texts read as dates and numbers: the support library's
// date formulas and the validation module's GetDate, GetDouble and GetLong.
// The input's lines are the formula (or data), the format (or grouping
// symbol) and the decimal symbol. A formula gives a date or, failing, its
// base; a conversion gives a value of its type (numbers written back plainly
// read as the same value), Empty, or a failure with its description.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/htable.h"
#include "modules/support/cmlibrary.h"
#include "modules/validation/validate.h"
#include "platform/automation/classinfo.h"
#include "platform/automation/convert.h"
#include "platform/automation/error.h"
#include "platform/automation/factory.h"

using namespace quellon;

namespace {

// Aborting, unlike assert, still works in a build with NDEBUG, and libFuzzer records the abort as
// a crash and saves the input.
void check(bool ok) {
    if (!ok) std::abort();
}

// Stands in the globals as the log manager and drops each line it is given, so a run over many
// inputs writes no log.
class QuietLog final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<QuietLog>("Fuzz.Log", "{0D1F0000-0000-0000-0000-00000000F101}")
                                          .method("WriteLogLine", 1, &QuietLog::WriteLogLine);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void WriteLogLine(int16_t, const std::string&, int16_t, const std::string&) {}
};

// The connector service's members; conversions never call them.
class NoService final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        // Different names and numbers all lead to one handler, which returns 0 whatever name was
        // called.
        static const ClassInfo info = ClassInfo::of<NoService>("Fuzz.Service", "{0D1F0000-0000-0000-0000-00000000F102}")
                                          .raw("GetTableInfo", 1, Method, &NoService::unused)
                                          .raw("GetRecordCols", 2, Method, &NoService::unused)
                                          .raw("GetRecordsetCols", 3, Method, &NoService::unused)
                                          .raw("PutRecordCols", 4, Method, &NoService::unused)
                                          .raw("PutDocument", 12, Method, &NoService::unused)
                                          .raw("DeleteRecordset", 13, Method, &NoService::unused)
                                          .raw("GetCompanies", 18, Method, &NoService::unused)
                                          .raw("FlushCache", 19, Method, &NoService::unused);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    Variant unused(Args) { return 0; }
};

// The surroundings a conversion runs in: the validation module with its globals, and the library
// with that module as parent.
struct Module {
    Ref<modules::Validate> module = make<modules::Validate>();
    modules::CMLibrary lib{"Fuzz"};
    Module() {
        registerClassObject(THTable::staticClassInfo());
        Ref<THTable> globals = make<THTable>(), initList = make<THTable>();
        globals->add("LogManager", make<QuietLog>());
        globals->add("NF20Gateway", make<NoService>());
        // This table joins the globals while still empty and is filled below, so the globals must
        // hold the same table, not a copy.
        globals->add("InitList", initList);
        globals->add("UserInfo", make<THTable>());
        const std::pair<const char*, const char*> values[] = {
            {"Current", "C"}, {"Day", "D"},   {"WeekDay", "WD"}, {"Week", "W"},          {"Month", "M"},
            {"Quarter", "Q"}, {"Year", "Y"}, {"LanguageVersion", "EN"}, {"SilentConversions", "0"}};
        for (auto [name, value] : values) initList->add(name, value);
        module->put("Globals", Variant(globals));
        check(lib.SetParent(module));
    }
    // Runs one conversion by its command name. The second value goes in as the format for GetDate
    // and as the grouping symbol for the other commands; an empty description afterwards means
    // that no failure was reported.
    Variant select(const std::string& command, const Variant& data, const Variant& a, const Variant& b,
                   std::string& description) {
        Ref<THTable> p = make<THTable>();
        p->add("Data", data);
        if (command == "GetDate") p->add("Format", a);
        else p->add("GroupingSymbol", a);
        p->add("DecimalSymbol", b);
        // Error information outlasts a call, so without this a failure from an earlier conversion
        // could pass for one of this call.
        clearErrorInfo();
        Variant r = module->call("SelectResultSet", {command, Variant(p), Variant::nothing(), Variant()});
        const auto& info = errorInfo();
        description = info ? info->description : std::string();
        return r;
    }
};

// Cuts the first line off rest and moves rest past the break. Without a break the whole text is
// the line and rest becomes empty, so later calls give empty lines; npos + 1 would wrap to 0 and
// yield the same text again.
std::string_view line(std::string_view& rest) {
    size_t nl = rest.find('\n');
    std::string_view l = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept for the later ones, so the set-up is paid for once.
    static Module m;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    // Declarators in one declaration are evaluated left to right, which keeps the lines in order;
    // as arguments of one call their order would be unspecified.
    std::string first(line(rest)), second(line(rest)), third(line(rest));

    // A fixed base instead of today's date lets a saved input give the same result on any day.
    const Date base = *dateFromParts({.year = 2000, .month = 3, .day = 15});
    Date d = m.lib.CalcDate(first, base);
    check(dateFromParts(partsFromDate(d)).has_value());

    std::string description;
    Variant r = m.select("GetDate", first, second, Variant(), description);
    check(r.isEmpty() || r.type() == VarType::Date);
    // A failure must not also carry a value. The reverse is not demanded: Empty without a
    // description passes.
    if (!description.empty()) check(r.isEmpty());

    r = m.select("GetDouble", first, second, third, description);
    if (description.empty() && !r.isEmpty()) {
        check(r.type() == VarType::R8 && std::isfinite(r.toR8()));
        char text[64];
        // The shortest text that reads back exactly takes at most 24 characters, so the buffer
        // suffices. No terminating zero is written, hence the end pointer.
        auto end = std::to_chars(text, text + sizeof text, r.toR8()).ptr;
        std::string again(text, end);
        // The shorter notation wins: 1234.5 stays plain and is checked, while 100000 becomes 1e+05
        // and is skipped.
        if (again.find_first_of("eE") == std::string::npos) {
            // to_chars writes a point in every locale, so the decimal symbol is given as such
            // here, whatever the input's third line says.
            Variant s = m.select("GetDouble", again, "", ".", description);
            check(description.empty() && s.toR8() == r.toR8());
        }
    }

    r = m.select("GetLong", first, second, Variant(), description);
    if (description.empty() && !r.isEmpty()) {
        check(r.type() == VarType::I4);
        // The text holds only digits and perhaps a minus sign, so it needs neither a grouping nor
        // a decimal symbol.
        Variant s = m.select("GetLong", std::to_string(r.toI4()), "", Variant(), description);
        check(description.empty() && s == r);
    }
    return 0;
}
