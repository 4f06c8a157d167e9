/*
 * Loads the client library at run time, calls its entry points by ordinal and turns the errors it
 * reports through callbacks into returned codes. One callback collects the messages, the other
 * sets a flag that call() checks after the entry point returns and throws as CFrontFailure;
 * runFrame() catches that at the edge of each compound method. Inside such a method a table is
 * opened, filtered and searched, and its fields are read or written as cells. Scope objects give
 * handles back and abort an unfinished transaction when an error cuts the work short. The error
 * flag and the client are global, so calls must come from one thread at a time.
 */
#include "tests/cfront_client.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/text/codepage.h"
#include "platform/text/locale.h"

namespace quellon::erp::test {

namespace {

// The callbacks carry no context pointer, so these globals take the error from onError() to
// call().
bool g_failed = false;
int32_t g_code = 0;

// Only notes the error: throwing here would unwind through the library's own frames. When one call
// reports several errors, the last code wins.
void onError(int32_t code) {
    g_failed = true;
    g_code = code;
}

// Reaches the client through get(), so no message may arrive while its constructor still runs, or
// the static object would be initialised recursively.
void onMessage(const char* text, int32_t group, int32_t code) {
    CFrontClient::get().errors.push_back({group, code, text ? text : ""});
}

// Calls an entry point; an error reported meanwhile becomes CFrontFailure.
template <class F, class... A>
auto call(const CFrontClient& c, int ordinal, A... args) {
    // Entry points called directly through fn() may have left the flag set, so it is cleared here
    // and only errors of this call count.
    g_failed = false;
    auto f = c.fn<F>(ordinal);
    // A void result cannot be kept in a variable while the flag is checked, hence the two
    // branches.
    if constexpr (std::is_void_v<decltype(f(args...))>) {
        f(args...);
        if (g_failed) throw CFrontFailure{g_code};
    } else {
        auto r = f(args...);
        if (g_failed) throw CFrontFailure{g_code};
        return r;
    }
}

// The library reads field lists up to a 0: {1, 3, 4} becomes {1, 3, 4, 0}, and an empty list just
// {0}. At most 511 fields are taken, so the list never exceeds 512 entries.
std::vector<int32_t> zeroEnded(const std::vector<int32_t>& fields) {
    std::vector<int32_t> out(fields.begin(), fields.begin() + std::min<size_t>(fields.size(), 511));
    out.push_back(0);
    return out;
}

// Scope of an open table and its record buffer.
struct OpenTable {
    const CFrontClient& c;
    HTABLE t = nullptr;
    HREC r = nullptr;
    OpenTable(const CFrontClient& client, int32_t no) : c(client) {
        call<CFrontOpenTable_t>(c, CF_OPEN_TABLE, &t, no);
        r = call<CFrontAllocRecord_t>(c, CF_ALLOC_RECORD, t);
    }
    // The record goes before the table it was allocated from. Both calls go through fn() and not
    // call(), because an exception from a destructor during unwinding would end the program.
    ~OpenTable() {
        if (r) c.fn<CFrontFreeRecord_t>(CF_FREE_RECORD)(r);
        if (t) c.fn<CFrontCloseTable_t>(CF_CLOSE_TABLE)(t);
    }
    // Sets the filters in the order given, then the key; an empty key leaves the table's current
    // one in place.
    void prepare(const std::vector<Filter>& filters, const std::vector<int32_t>& key) {
        for (const Filter& f : filters) {
            std::string oem = quellon::text::fromUtf8(f.expression, quellon::text::oemCodePage());
            // The limit counts bytes in the OEM code page, 5120 with the terminator. runFrame()
            // does not catch this exception, so it reaches the caller of the compound method.
            if (oem.size() > 5119) throw std::invalid_argument("filter too long");
            call<CFrontSetFilter_t>(c, CF_SET_FILTER, t, f.field, oem.c_str(), 0);
        }
        if (!key.empty()) {
            auto list = zeroEnded(key);
            call<CFrontSetCurrentKey_t>(c, CF_SET_CURRENT_KEY, t, list.data());
        }
    }
    // Returns false when nothing matches. The permission covers a single search, so it is given
    // anew each time; other errors still throw.
    bool find(const char* method) {
        c.fn<CFrontAllowError_t>(CF_ALLOW_ERROR)(CF_ALLOW_ERROR_KEY);
        return call<CFrontFindRecord_t>(c, CF_FIND_RECORD, t, r, method) != 0;
    }
    // Calculates the fields of class 1 for the record now in the buffer, so it must follow a
    // successful find or step. Asking for the class also makes an unknown field fail here, before
    // a cell is read.
    void calcFlows(const std::vector<int32_t>& fields) {
        std::vector<int32_t> flows;
        for (int32_t f : fields)
            if (call<CFrontFieldClass_t>(c, CF_FIELD_CLASS, t, f) == 1) flows.push_back(f);
        auto list = zeroEnded(flows);
        call<CFrontCalcFields_t>(c, CF_CALC_FIELDS, t, r, list.data());
    }
};

// Throws a plain int, which keeps the client's own outcomes apart from the library's CFrontFailure
// until runFrame() returns either as a code.
[[noreturn]] void fail(int code) { throw code; }

// Runs a compound method's body and returns kOk, the library's code or the one given to fail().
// When a code is returned, the scopes inside the body have already closed their tables and aborted
// their transaction. Exceptions of other types pass through.
int runFrame(const std::function<void()>& body) {
    try {
        body();
        return kOk;
    } catch (const CFrontFailure& f) {
        return f.code;
    } catch (const int code) {
        return code;
    }
}

// A write transaction that is aborted unless commit() succeeds. Declare it after the OpenTable
// objects it works on: destruction runs in reverse order, so the abort comes while their handles
// are still open.
struct Transaction {
    const CFrontClient& c;
    bool open = true;
    explicit Transaction(const CFrontClient& client) : c(client) { call<CFrontBeginWriteTransaction_t>(c, CF_BEGIN_WRITE_TRANSACTION); }
    void commit() {
        call<CFrontEndWriteTransaction_t>(c, CF_END_WRITE_TRANSACTION);
        // Reached only if ending the transaction reported no error; otherwise the destructor still
        // aborts.
        open = false;
    }
    ~Transaction() {
        if (open) c.fn<CFrontAbortWriteTransaction_t>(CF_ABORT_WRITE_TRANSACTION)();
    }
};

// Adds increment to the last run of digits and keeps the text around it: "A-009/X" plus 1 gives
// "A-010/X". A text without digits gives an empty string.
std::string nextNumber(const std::string& last, int increment) {
    size_t end = last.find_last_of("0123456789");
    if (end == std::string::npos) return "";
    size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(last[start - 1]))) --start;
    std::string run = last.substr(start, end - start + 1);
    std::string next = std::to_string(std::stoll(run) + increment);
    // Pads with zeros to the old width; a longer number simply grows, so "INV99" plus 1 becomes
    // "INV100".
    if (next.size() < run.size()) next.insert(0, run.size() - next.size(), '0');
    return last.substr(0, start) + next + last.substr(end + 1);
}

}  // namespace

// Created at first use and shared from then on; if the constructor throws, the next call tries
// again.
CFrontClient& CFrontClient::get() {
    static CFrontClient client;
    return client;
}

CFrontClient::CFrontClient() {
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test; RTLD_LOCAL
    // keeps the library's symbols from serving other modules.
    lib_ = dlopen(ERP_CFRONT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib_) throw std::runtime_error(std::string("cannot load the client library: ") + dlerror());
    // The one symbol looked up by name; the other entry points come from it by ordinal.
    getProc_ = reinterpret_cast<CFGetProc>(dlsym(lib_, CFRONT_GETPROC_SYMBOL));
    if (!getProc_) throw std::runtime_error("the client library lacks CFrontGetProc");
    // Initialisation comes before the handlers are set, so an error it reports does not reach
    // them.
    fn<CFrontInit_t>(CF_INIT)();
    fn<CFrontSetMessageHandler_t>(CF_SET_MESSAGE_HANDLER)(&onMessage);
    fn<CFrontSetErrorHandler_t>(CF_SET_ERROR_HANDLER)(&onError);
}

void* CFrontClient::proc(int ordinal) const { return getProc_(ordinal); }

int32_t CFrontClient::version() const { return fn<CFrontVersion_t>(CF_VERSION)(); }

// Connects, logs in and opens the company, in that order. A login can fail by returning zero or by
// reporting an error, and both give false. Nothing is undone on failure, so the caller calls
// close() before trying again.
bool CFrontClient::open(const std::string& server, const std::string& user, const std::string& password,
                        const std::string& company) {
    try {
        call<CFrontConnectServer_t>(*this, CF_CONNECT_SERVER, server.c_str(), "tcp");
        if (!call<CFrontLogin_t>(*this, CF_LOGIN, user.c_str(), password.c_str())) return false;
        call<CFrontOpenCompany_t>(*this, CF_OPEN_COMPANY, company.c_str());
        return true;
    } catch (const CFrontFailure&) {
        return false;
    }
}

// Goes through fn(), so it does not throw and can be used from a test's destructor, also when no
// connection was opened.
void CFrontClient::close() { fn<CFrontExit_t>(CF_EXIT)(); }

// Versions above 24 convert directly. Older ones only give text in the locale's form, from which
// the group separator must be removed before it can be read as a number.
double CFrontClient::decimalToDouble(const void* decimal) {
    if (version() > 24) {
        double d = 0;
        call<CFrontDecimalToDouble_t>(*this, CF_DECIMAL_TO_DOUBLE, &d, decimal);
        return d;
    }
    char text[512], probeText[512];
    call<CFrontDecimalToText_t>(*this, CF_DECIMAL_TO_TEXT, text, 512, decimal);
    uint8_t probe[12] = {0x43, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0};
    call<CFrontDecimalToText_t>(*this, CF_DECIMAL_TO_TEXT, probeText, 512, probe);
    std::string p = probeText, t = text;
    size_t one = p.find('1'), zero = p.find('0');
    // Whatever stands between the first 1 and the first 0 of the probe's text is taken as the
    // group separator: "1.000" gives ".", "1000" gives none.
    std::string sep = one != std::string::npos && zero != std::string::npos && zero > one ? p.substr(one + 1, zero - one - 1) : "";
    // This must come before the decimal separator is changed: "1.234,5" becomes "1234,5" and then
    // "1234.5". The other way round, both signs would be points and both would be erased, leaving
    // 12345.
    if (!sep.empty())
        for (size_t at; (at = t.find(sep)) != std::string::npos;) t.erase(at, sep.size());
    // The system's decimal separator, as the connector's numeric locale has it.
    std::replace(t.begin(), t.end(), quellon::text::systemLocale().decimalSeparator, '.');
    return std::stod(t);
}

// Reads one field of the record buffer; the type code decides how the raw bytes are taken. Numbers
// are copied with memcpy because the pointer need not be aligned for them. An unknown type gives
// an empty cell, as does a zero date or time.
Cell CFrontClient::fieldToCell(HTABLE t, HREC r, int32_t field) {
    uint16_t type = call<CFrontFieldType_t>(*this, CF_FIELD_TYPE, t, field);
    void* data = call<CFrontGetFieldData_t>(*this, CF_GET_FIELD_DATA, t, r, field);
    int32_t size = call<CFrontFieldDataSize_t>(*this, CF_FIELD_DATA_SIZE, t, field, data);
    auto fromOem = [](std::string_view s) { return quellon::text::toUtf8(s, quellon::text::oemCodePage()); };
    switch (type) {
    case 0x2D00: return fromOem(static_cast<const char*>(data));
    case 0x8900: {
        // The field's data size is also the room offered for the formatted text.
        std::vector<char> buf(static_cast<size_t>(size));
        call<CFrontFormatField_t>(*this, CF_FORMAT_FIELD, buf.data(), size, data);
        return fromOem(buf.data());
    }
    case 0x2E00: {
        int32_t v;
        std::memcpy(&v, data, 4);
        // 0 means no date, so it becomes an empty cell and is not split into parts.
        if (v == 0) return std::monostate{};
        int32_t y, m, d, x;
        call<CFrontSplitDate_t>(*this, CF_SPLIT_DATE, &y, &m, &d, &x, v);
        return Ymd{y, m, d};
    }
    case 0x2E01: {
        int32_t v;
        std::memcpy(&v, data, 4);
        if (v == 0) return std::monostate{};
        int32_t h, m, s, x;
        call<CFrontSplitTime_t>(*this, CF_SPLIT_TIME, &h, &m, &s, &x, v);
        return Hms{h, m, s};
    }
    case 0x3200: return decimalToDouble(data);
    case 0x8500: {
        int16_t v;
        std::memcpy(&v, data, 2);
        return v != 0;
    }
    case 0x8600: {
        int16_t v;
        std::memcpy(&v, data, 2);
        // The widening keeps the sign: -1 in 16 bits stays -1.
        return static_cast<int32_t>(v);
    }
    case 0x8700:
    case 0x8B00: {
        int32_t v;
        std::memcpy(&v, data, 4);
        return v;
    }
    case 0x8402:
    // Taken by size and not up to a zero byte, and without code page conversion, so binary content
    // arrives whole.
    case 0x8800: return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    }
    return std::monostate{};
}

// Converts a cell to the field's raw form and assigns it. Returns false if the cell's type does
// not suit the field; the record is then unchanged, as the assignment is the last step. A value
// the library itself refuses throws instead.
bool CFrontClient::cellToField(HTABLE t, HREC r, int32_t field, const Cell& value) {
    uint16_t type = call<CFrontFieldType_t>(*this, CF_FIELD_TYPE, t, field);
    int16_t size = call<CFrontFieldSize_t>(*this, CF_FIELD_SIZE, t, field);
    // The fixed-size cases below copy 2 or 4 bytes, relying on the library to give at least that
    // size for their types.
    std::vector<char> buf(static_cast<size_t>(std::max<int16_t>(size, 1)), 0);
    // Text and code fields also take whole and decimal numbers, while dates, times and booleans
    // are refused. "%g" keeps six significant digits, so 0.5 gives "0.5" but 1234567.0 gives
    // "1.23457e+06".
    auto text = [&]() -> std::optional<std::string> {
        if (auto s = std::get_if<std::string>(&value)) return *s;
        if (auto i = std::get_if<int32_t>(&value)) return std::to_string(*i);
        if (auto d = std::get_if<double>(&value)) {
            char b[64];
            std::snprintf(b, sizeof b, "%g", *d);
            return std::string(b);
        }
        return std::nullopt;
    };
    switch (type) {
    case 0x2D00: {
        auto s = text();
        if (!s) return false;
        std::string oem = quellon::text::fromUtf8(*s, quellon::text::oemCodePage());
        // The field size includes the terminator and is compared in OEM bytes, where a letter such
        // as "Ž" counts once and not twice as in UTF-8.
        if (oem.size() + 1 > buf.size()) return false;
        std::memcpy(buf.data(), oem.c_str(), oem.size() + 1);
        break;
    }
    case 0x8900: {
        auto s = text();
        if (!s) return false;
        std::string oem = quellon::text::fromUtf8(*s, quellon::text::oemCodePage());
        // No length check is needed here: the library trims and upper-cases the code, and reports
        // one that is too long, which call() throws.
        call<CFrontEvaluateText_t>(*this, CF_EVALUATE_TEXT, buf.data(), static_cast<int32_t>(buf.size()), oem.c_str());
        break;
    }
    case 0x2E00: {
        auto d = std::get_if<Ymd>(&value);
        if (!d) return false;
        int32_t v = call<CFrontMakeDate_t>(*this, CF_MAKE_DATE, d->y, d->m, d->d, 0);
        std::memcpy(buf.data(), &v, 4);
        break;
    }
    case 0x2E01: {
        auto h = std::get_if<Hms>(&value);
        if (!h) return false;
        int32_t v = call<CFrontMakeTime_t>(*this, CF_MAKE_TIME, h->h, h->m, h->s, 0);
        std::memcpy(buf.data(), &v, 4);
        break;
    }
    case 0x3200: {
        double d;
        if (auto x = std::get_if<double>(&value)) d = *x;
        else if (auto i = std::get_if<int32_t>(&value)) d = *i;
        else return false;
        char printed[64];
        // "%f" writes six decimals, so finer values are rounded. The point is then swapped for the
        // locale's sign, as the library expects: 1.5 becomes "1.500000" and, with a comma locale,
        // "1,500000".
        std::snprintf(printed, sizeof printed, "%f", d);
        std::string s = printed;
        std::replace(s.begin(), s.end(), '.', quellon::text::systemLocale().decimalSeparator);
        call<CFrontTextToDecimal_t>(*this, CF_TEXT_TO_DECIMAL, buf.data(), s.c_str());
        break;
    }
    case 0x8500: {
        auto b = std::get_if<bool>(&value);
        if (!b) return false;
        int16_t v = *b ? 1 : 0;
        std::memcpy(buf.data(), &v, 2);
        break;
    }
    case 0x8600: {
        auto i = std::get_if<int32_t>(&value);
        if (!i) return false;
        int16_t v = static_cast<int16_t>(*i);
        std::memcpy(buf.data(), &v, 2);
        break;
    }
    case 0x8700:
    case 0x8B00: {
        auto i = std::get_if<int32_t>(&value);
        if (!i) return false;
        std::memcpy(buf.data(), i, 4);
        break;
    }
    default: return false;
    }
    call<CFrontAssignField_t>(*this, CF_ASSIGN_FIELD, t, r, field, type, buf.data(), size);
    return true;
}

// Gives one row per field: number, name, class, attribute and size.
int CFrontClient::getTableInfo(int32_t table, std::vector<std::vector<Cell>>& result) {
    result.clear();
    return runFrame([&] {
        OpenTable o(*this, table);
        int n = call<CFrontFieldCount_t>(*this, CF_FIELD_COUNT, o.t);
        // The walk ends at 0; the field count is a second bound, so it cannot run on without end.
        for (int32_t f = call<CFrontNextField_t>(*this, CF_NEXT_FIELD, o.t, 0); f > 0 && static_cast<int>(result.size()) < n;
             f = call<CFrontNextField_t>(*this, CF_NEXT_FIELD, o.t, f)) {
            std::string name = quellon::text::toUtf8(call<CFrontFieldName_t>(*this, CF_FIELD_NAME, o.t, f), quellon::text::oemCodePage());
            result.push_back({f, name, static_cast<int32_t>(call<CFrontFieldClass_t>(*this, CF_FIELD_CLASS, o.t, f)),
                              static_cast<int32_t>(call<CFrontFieldAttribute_t>(*this, CF_FIELD_ATTRIBUTE, o.t, f)),
                              static_cast<int32_t>(call<CFrontFieldSize_t>(*this, CF_FIELD_SIZE, o.t, f))});
        }
    });
}

// Finding no record is not an error: the code is kOk and result stays empty, so callers must check
// its size.
int CFrontClient::getRecordCols(int32_t table, const std::vector<Filter>& filters, const std::vector<int32_t>& columns,
                                const std::string& method, std::vector<Cell>& result, const std::vector<int32_t>& key) {
    result.clear();
    return runFrame([&] {
        OpenTable o(*this, table);
        o.prepare(filters, key);
        // Leaves only the lambda, and runFrame() then returns kOk.
        if (!o.find(method.c_str())) return;
        o.calcFlows(columns);
        for (int32_t c : columns) result.push_back(fieldToCell(o.t, o.r, c));
    });
}

int CFrontClient::getRecordsetCols(int32_t table, const std::vector<Filter>& filters, const std::vector<int32_t>& columns,
                                   std::vector<std::vector<Cell>>& result, const std::vector<int32_t>& key) {
    result.clear();
    return runFrame([&] {
        OpenTable o(*this, table);
        o.prepare(filters, key);
        if (!o.find("-")) return;
        // The count fixes the number of rows in advance. If stepping ends sooner, the remaining
        // rows keep their default cells.
        int32_t rows = call<CFrontCountRecords_t>(*this, CF_COUNT_RECORDS, o.t);
        result.assign(static_cast<size_t>(rows), std::vector<Cell>(columns.size()));
        for (int32_t row = 0; row < rows; ++row) {
            // Repeated for each row, because every step puts another record into the buffer.
            o.calcFlows(columns);
            for (size_t k = 0; k < columns.size(); ++k) result[static_cast<size_t>(row)][k] = fieldToCell(o.t, o.r, columns[k]);
            if (row + 1 < rows && call<CFrontNextRecord_t>(*this, CF_NEXT_RECORD, o.t, o.r, 1) == 0) break;
        }
    });
}

// Changes exactly one record. If the filters match none or several, kNotOne comes back before
// anything is written.
int CFrontClient::putRecordCols(int32_t table, const std::vector<Filter>& filters,
                                const std::vector<std::pair<int32_t, Cell>>& values, const std::vector<int32_t>& key) {
    return runFrame([&] {
        OpenTable o(*this, table);
        o.prepare(filters, key);
        if (call<CFrontCountRecords_t>(*this, CF_COUNT_RECORDS, o.t) != 1) fail(kNotOne);
        o.find("+");
        std::vector<int32_t> fields;
        for (auto& v : values) fields.push_back(v.first);
        o.calcFlows(fields);
        for (auto& [field, value] : values) {
            // An empty cell means leave the field as it is, not clear it.
            if (std::holds_alternative<std::monostate>(value)) continue;
            if (!cellToField(o.t, o.r, field, value)) fail(kMismatch);
        }
        // Begun only after all values were converted, so a cell of the wrong type never opens a
        // transaction.
        Transaction tx(*this);
        call<CFrontLockTable_t>(*this, CF_LOCK_TABLE, o.t, 1);
        call<CFrontModifyRecord_t>(*this, CF_MODIFY_RECORD, o.t, o.r);
        tx.commit();
    });
}

// Deletes all matches or none: an error on the way leaves through the destructor of tx, which
// aborts. No match at all is kOk.
int CFrontClient::deleteRecordset(int32_t table, const std::vector<Filter>& filters, const std::vector<int32_t>& key) {
    return runFrame([&] {
        OpenTable o(*this, table);
        o.prepare(filters, key);
        Transaction tx(*this);
        call<CFrontLockTable_t>(*this, CF_LOCK_TABLE, o.t, 1);
        for (bool found = o.find("-"); found; found = call<CFrontNextRecord_t>(*this, CF_NEXT_RECORD, o.t, o.r, 1) != 0)
            call<CFrontDeleteRecord_t>(*this, CF_DELETE_RECORD, o.t, o.r);
        tx.commit();
    });
}

int CFrontClient::getCompanies(std::vector<std::string>& result) {
    result.clear();
    return runFrame([&] {
        for (const char* c = call<CFrontNextCompany_t>(*this, CF_NEXT_COMPANY, static_cast<const char*>(nullptr)); c;) {
            // Copied because the next call may reuse the library's buffer. The walk goes on with
            // the name in the library's code page; only the result is converted.
            std::string name = c;
            result.push_back(quellon::text::toUtf8(name, quellon::text::oemCodePage()));
            c = call<CFrontNextCompany_t>(*this, CF_NEXT_COMPANY, name.c_str());
        }
    });
}

// Writes the record that "+" finds back with no field changed, so the write itself is the effect.
// An empty table gives kFailed.
int CFrontClient::flushCache(int32_t webUsersTable) {
    return runFrame([&] {
        OpenTable o(*this, webUsersTable);
        if (!o.find("+")) fail(kFailed);
        std::vector<int32_t> flows;
        for (int32_t f = call<CFrontNextField_t>(*this, CF_NEXT_FIELD, o.t, 0); f > 0; f = call<CFrontNextField_t>(*this, CF_NEXT_FIELD, o.t, f))
            flows.push_back(f);
        o.calcFlows(flows);
        Transaction tx(*this);
        call<CFrontLockTable_t>(*this, CF_LOCK_TABLE, o.t, 1);
        call<CFrontModifyRecord_t>(*this, CF_MODIFY_RECORD, o.t, o.r);
        tx.commit();
    });
}

// Inserts a header and its lines in one transaction, with a number drawn from a series if
// seriesCode is given. An error at any point aborts everything, the number's use included. Each
// value list must be at least as long as its column list. Without a series, result stays empty and
// the number mark in the values is left alone.
int CFrontClient::putDocument(const std::string& seriesCode, int32_t headerTable, const std::vector<int32_t>& headerCols,
                              std::vector<Cell> headerValues, int32_t lineTable, const std::vector<int32_t>& lineCols,
                              std::vector<std::vector<Cell>> lineValues, std::string& result, bool oldVersionMode) {
    result.clear();
    int32_t numberTable = 309, numberField = 0;
    // In the old mode seriesCode names a table and a field: "17 4" reads the last number from
    // field 4 of table 17. Both must be present.
    if (!seriesCode.empty() && oldVersionMode && std::sscanf(seriesCode.c_str(), "%d %d", &numberTable, &numberField) != 2)
        return kFailed;
    return runFrame([&] {
        std::unique_ptr<OpenTable> numbers;
        if (!seriesCode.empty()) numbers = std::make_unique<OpenTable>(*this, numberTable);
        OpenTable header(*this, headerTable);
        std::unique_ptr<OpenTable> lines;
        if (lineTable) lines = std::make_unique<OpenTable>(*this, lineTable);
        Transaction tx(*this);
        // Locked before the last number is read, so two callers cannot draw the same one. The
        // fixed order, numbers, lines, header, keeps two calls of this method from waiting for
        // each other.
        if (numbers) call<CFrontLockTable_t>(*this, CF_LOCK_TABLE, numbers->t, 1);
        if (lines) call<CFrontLockTable_t>(*this, CF_LOCK_TABLE, lines->t, 1);
        call<CFrontLockTable_t>(*this, CF_LOCK_TABLE, header.t, 1);
        std::string number;
        auto formatted = [&](OpenTable& o, int32_t field) {
            void* data = call<CFrontGetFieldData_t>(*this, CF_GET_FIELD_DATA, o.t, o.r, field);
            char buf[5120];
            call<CFrontFormatField_t>(*this, CF_FORMAT_FIELD, buf, 5120, data);
            return std::string(buf);
        };
        // Writes text that is already in the library's code page, unlike cellToField(), which
        // converts from UTF-8 first.
        auto assignCode = [&](OpenTable& o, int32_t field, const std::string& text) {
            int16_t size = call<CFrontFieldSize_t>(*this, CF_FIELD_SIZE, o.t, field);
            std::vector<char> buf(static_cast<size_t>(size));
            call<CFrontEvaluateText_t>(*this, CF_EVALUATE_TEXT, buf.data(), static_cast<int32_t>(size), text.c_str());
            call<CFrontAssignField_t>(*this, CF_ASSIGN_FIELD, o.t, o.r, field, static_cast<uint16_t>(0x8900), buf.data(), size);
        };
        if (numbers && oldVersionMode) {
            // The old mode keeps its last number in the first record of the table, and the step is
            // always 1.
            if (!numbers->find("-")) fail(kFailed);
            std::string last = formatted(*numbers, numberField);
            if (last.empty()) fail(kFailed);
            number = nextNumber(last, 1);
            assignCode(*numbers, numberField, number);
            call<CFrontModifyRecord_t>(*this, CF_MODIFY_RECORD, numbers->t, numbers->r);
        } else if (numbers) {
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            // tm_year counts from 1900 and tm_mon from 0, so 5 March 2024 arrives as 124, 2, 5.
            int32_t today = call<CFrontMakeDate_t>(*this, CF_MAKE_DATE, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0);
            char todayText[512];
            call<CFrontDateToText_t>(*this, CF_DATE_TO_TEXT, todayText, 512, today);
            // Field 3 is limited to today and the key sorts by it within the series, so "+" finds
            // the latest entry already begun. With entries from 1 January and 1 July, a call in
            // May gets the January one.
            numbers->prepare({{1, seriesCode}, {3, std::string("..") + todayText}}, {1, 3, 4});
            if (!numbers->find("+")) fail(kFailed);
            std::string start = formatted(*numbers, 4), end = formatted(*numbers, 5), last = formatted(*numbers, 8);
            int32_t increment = std::get<int32_t>(fieldToCell(numbers->t, numbers->r, 7));
            bool open = std::get<bool>(fieldToCell(numbers->t, numbers->r, 9));
            // A series not used yet starts with its first number itself, without adding the
            // increment.
            number = last.empty() ? start : nextNumber(last, increment);
            // The length is compared as well because text order alone misleads: "F999" sorts after
            // "F1000", yet a series ending at F999 has no F1000 to give.
            if (!open || (!end.empty() && (end.size() < number.size() || end < number))) fail(kNoNumber);
            // The last number is still given out, but the series is closed with it, so the next
            // call ends in kNoNumber.
            if (end == number) cellToField(numbers->t, numbers->r, 9, false);
            assignCode(*numbers, 8, number);
            int16_t size = 4;
            call<CFrontAssignField_t>(*this, CF_ASSIGN_FIELD, numbers->t, numbers->r, 10, static_cast<uint16_t>(0x2E00), &today, size);
            call<CFrontModifyRecord_t>(*this, CF_MODIFY_RECORD, numbers->t, numbers->r);
        }
        // Replaces each mark in a text cell, 9 being the mark's length; cells of other types are
        // left alone.
        auto replace = [&](Cell& c) {
            if (auto s = std::get_if<std::string>(&c))
                for (size_t at; (at = s->find("%%DocNo%%")) != std::string::npos;) s->replace(at, 9, number);
        };
        if (!number.empty())
            for (Cell& c : headerValues) replace(c);
        call<CFrontInitRecord_t>(*this, CF_INIT_RECORD, header.t, header.r);
        for (size_t k = 0; k < headerCols.size(); ++k) {
            if (std::holds_alternative<std::monostate>(headerValues[k])) continue;
            if (!cellToField(header.t, header.r, headerCols[k], headerValues[k])) fail(kFailed);
        }
        call<CFrontInsertRecord_t>(*this, CF_INSERT_RECORD, header.t, header.r);
        for (auto& line : lineValues) {
            if (!number.empty())
                for (Cell& c : line) replace(c);
            // Clears the buffer shared by all lines; without it an empty cell would keep the
            // previous line's value. A lineTable of 0 leaves no table here, so lineValues must
            // then be empty.
            call<CFrontInitRecord_t>(*this, CF_INIT_RECORD, lines->t, lines->r);
            for (size_t k = 0; k < lineCols.size(); ++k) {
                if (std::holds_alternative<std::monostate>(line[k])) continue;
                if (!cellToField(lines->t, lines->r, lineCols[k], line[k])) fail(kFailed);
            }
            call<CFrontInsertRecord_t>(*this, CF_INSERT_RECORD, lines->t, lines->r);
        }
        // Set before the commit, so callers must go by the returned code and not by a filled
        // result.
        result = number;
        tx.commit();
    });
}

}  // namespace quellon::erp::test
