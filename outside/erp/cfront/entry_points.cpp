// The entry points of the client library and the table that maps ordinals to them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cfront/api_state.h"
#include "cfront/cfront_api.h"
#include "cfront/field_data.h"
#include "cfront/oem_text.h"
#include "erp_date.h"
#include "platform/text/locale.h"
#include "value_text.h"

namespace quellon::erp::cfront {
namespace {

// The error numbers reach C callers as plain integers, so a change to this ErrorCode value that
// the C header does not follow must stop the build.
static_assert(static_cast<int32_t>(ErrorCode::LockTimeout) == CF_ERROR_LOCK_TIMEOUT);

namespace txt = quellon::text;

// The variable is read anew on each call, so a change shows at once. Unset or empty gives 25. Text
// that does not begin with a number gives 0, because that is what atoi answers.
int32_t libraryVersion() {
    const char* env = std::getenv("QUELLON_CFRONT_VERSION");
    if (env && *env) return std::atoi(env);
    return 25;
}

// Runs an entry point's body; a failure is reported through the callbacks and
// the entry point answers the fallback.
template <class R, class F>
R guarded(R fallback, F&& body) {
    // The permission set by allowError is taken and cleared before the body runs, so it covers
    // exactly one guarded call, whichever that is and whether or not it fails. Only findRecord
    // looks at it; any other guarded call in between uses it up.
    ApiState& s = ApiState::get();
    bool allowed = s.allowError;
    s.allowError = false;
    // The callers are C code, so a failure of the body is turned into a report here. An ErpError
    // keeps its own code; the other two handlers have none to pass on and use Storage.
    try {
        return body(s, allowed);
    } catch (const ErpError& e) {
        s.report(e);
    } catch (const std::exception& e) {
        s.report(ErrorCode::Storage, e.what());
    } catch (...) {
        s.report(ErrorCode::Storage, "An unexpected failure occurred in the ERP client library.");
    }
    // For many entry points the fallback is also an ordinary answer, such as a count of 0. Only
    // the report through the callbacks tells the two apart.
    return fallback;
}

// Stands in for void, which can be neither passed as a fallback nor returned as a value by
// guarded.
struct Nothing {};
template <class F>
void guardedVoid(F&& body) {
    guarded(Nothing{}, [&](ApiState& s, bool allowed) {
        body(s, allowed);
        return Nothing{};
    });
}

// A null pointer counts as empty text, so callers of this helper cannot tell the two apart
// afterwards.
std::string inText(const char* oem) { return oem ? fromOem(oem) : std::string(); }

// The record's version, as every table shows it: read-only, outside the table's own fields.
static_assert(CF_WRITE_KEY_FIELD == quellon::erp::WriteKeyField);

// The index of -1 marks a field without a slot among the record's values. ownFieldOf and
// getFieldData test for a negative index before they use it. The static local gives the definition
// one address for the life of the library.
const FieldDef& versionField() {
    static const FieldDef f = [] {
        FieldDef v;
        v.no = CF_VERSION_FIELD;
        v.name = "Record Version";
        v.type = FieldType::Integer;
        v.index = -1;
        return v;
    }();
    return f;
}

// The version is tried first because it is not in the table's own list, where looking it up would
// end in the unknown field error.
const FieldDef& fieldOf(CFTable& t, int32_t no) {
    if (no == CF_VERSION_FIELD) return versionField();
    const FieldDef* f = t.view->table().field(no);
    if (!f) throw unknownField(t.view->table(), no);
    return *f;
}

// A field whose value the caller may set: one of the table's own.
const FieldDef& ownFieldOf(CFTable& t, int32_t no) {
    const FieldDef& f = fieldOf(t, no);
    // A negative index has no value slot behind it, so assignField must be stopped here before it
    // asks the record for one.
    if (f.index < 0)
        throw ErpError(ErrorCode::FieldNotAllowed,
                       "The version of a record of the " + t.view->table().name + " table cannot be written.");
    return f;
}

// The list ends at the first 0, which is therefore not usable as a field number: {3, 7, 0} gives 3
// and 7. A null pointer gives an empty list; a list without its 0 would be read past its end.
std::vector<int32_t> fieldList(const int32_t* list) {
    std::vector<int32_t> out;
    if (!list) return out;
    for (; *list != 0; ++list) out.push_back(*list);
    return out;
}

// ---- session ----

void allowError(int32_t key) {
    ApiState& s = ApiState::get();
    // Any other key withdraws a permission given earlier. The flag then waits for the next call
    // that goes through guarded.
    s.allowError = key == CF_ALLOW_ERROR_KEY;
}

int32_t version() { return libraryVersion(); }

// Does nothing, so the other entry points behave the same whether or not it was called.
void init() {}

void exitLibrary() {
    guardedVoid([](ApiState& s, bool) { s.disconnect(); });
}

void connectServer(const char* server, const char* network) {
    guardedVoid([&](ApiState& s, bool) {
        (void)network;  // every network type reaches the same local database files
        s.connect(inText(server));
    });
}

void disconnectServer() {
    guardedVoid([](ApiState& s, bool) {
        // If database() fails, the call ends here and disconnect is not reached. exitLibrary has
        // no such step and goes straight to disconnect.
        s.database();
        s.disconnect();
    });
}

// Answers 1 on success; 0 means that the failure has already been reported.
int32_t login(const char* user, const char* password) {
    return guarded(0, [&](ApiState& s, bool) {
        s.login(inText(user), inText(password));
        return 1;
    });
}

void openCompany(const char* company) {
    guardedVoid([&](ApiState& s, bool) { s.openCompany(inText(company)); });
}

void closeCompany() {
    guardedVoid([](ApiState& s, bool) { s.closeCompany(); });
}

// Walks the companies by name rather than by position, so the previous name need not exist any
// more. With A, B and C, null gives A, "B" gives C and "C" gives null. The first greater name is
// taken, so a full walk needs the names in ascending order.
const char* nextCompany(const char* previous) {
    return guarded<const char*>(nullptr, [&](ApiState& s, bool) -> const char* {
        s.requireLogin();
        std::vector<std::string> names = s.database().companies();
        // Copied before companyResult is overwritten, so a caller may pass back the very pointer
        // the last call returned.
        std::string prev = inText(previous);
        for (const std::string& name : names) {
            if (!previous || prev.empty() || name > prev) {
                // The text lives in the shared state because the caller gets only a pointer. The
                // next successful step of the walk replaces it.
                s.companyResult = toOem(name);
                return s.companyResult.c_str();
            }
        }
        return nullptr;
    });
}

// ---- tables and fields ----

void openTable(HTABLE* out, int32_t no) {
    // Cleared outside the guarded body, so the caller finds null rather than an old handle when
    // opening fails.
    if (out) *out = nullptr;
    guardedVoid([&](ApiState& s, bool) {
        HTABLE t = s.openTable(no);
        // Without a place for the handle nobody could ever close the table, so it is closed again
        // at once.
        if (out) *out = t;
        else s.closeTable(t);
    });
}

void closeTable(HTABLE t) {
    guardedVoid([&](ApiState& s, bool) { s.closeTable(t); });
}

void lockTable(HTABLE t, int32_t mode) {
    guardedVoid([&](ApiState& s, bool) {
        (void)mode;
        // The handle is resolved before the transaction is checked, because the message below
        // names the table.
        CFTable& table = s.table(t);
        // The write transaction holds the database's write lock from its start.
        if (!s.database().inTransaction())
            throw ErpError(ErrorCode::NoTransaction,
                           "You cannot lock the " + table.view->table().name + " table outside a write transaction.");
    });
}

// The field walk shows the table's own fields: neither the version nor the write key.
int16_t fieldCount(HTABLE t) {
    // Leaves out hidden fields just as nextField does, so the count agrees with the number of
    // steps in a full walk.
    return guarded<int16_t>(0, [&](ApiState& s, bool) {
        const auto& fields = s.table(t).view->table().fields;
        return static_cast<int16_t>(std::count_if(fields.begin(), fields.end(), [](const FieldDef& f) { return !f.hidden; }));
    });
}

// Start with 0 and pass back each answer until 0 comes again. With fields 1, 3 and 10, the number
// 3 gives 10 and 10 gives 0. The first greater number in list order wins, so the walk relies on
// the fields being listed by ascending number.
int32_t nextField(HTABLE t, int32_t no) {
    return guarded<int32_t>(0, [&](ApiState& s, bool) -> int32_t {
        for (const FieldDef& f : s.table(t).view->table().fields)
            if (f.no > no && !f.hidden) return f.no;
        return 0;
    });
}

// The answer is the number of the FieldType itself, the same code that assignField hands to
// decodeField, so it can be passed straight back there.
uint16_t fieldType(HTABLE t, int32_t no) {
    return guarded<uint16_t>(0, [&](ApiState& s, bool) { return static_cast<uint16_t>(fieldOf(s.table(t), no).type); });
}

// For text this includes the terminating zero: a Code field of length 20 answers 21.
int16_t fieldSize(HTABLE t, int32_t no) {
    return guarded<int16_t>(0, [&](ApiState& s, bool) { return bufferSize(fieldOf(s.table(t), no)); });
}

const char* fieldName(HTABLE t, int32_t no) {
    return guarded<const char*>(nullptr, [&](ApiState& s, bool) {
        CFTable& table = s.table(t);
        const FieldDef& f = fieldOf(table, no);
        // The OEM form of a name is made at the first request and kept with the open table,
        // because the caller receives only a pointer to it. Later requests for the same number
        // find the entry.
        auto [it, inserted] = table.oemNames.try_emplace(no);
        if (inserted) it->second = toOem(f.name);
        return it->second.c_str();
    });
}

int16_t fieldClass(HTABLE t, int32_t no) {
    return guarded<int16_t>(0, [&](ApiState& s, bool) { return static_cast<int16_t>(fieldOf(s.table(t), no).fieldClass); });
}

int16_t fieldAttribute(HTABLE t, int32_t no) {
    return guarded<int16_t>(0, [&](ApiState& s, bool) { return fieldOf(s.table(t), no).attribute; });
}

// A null pointer or a list that starts with 0 reaches the view as an empty key.
void setCurrentKey(HTABLE t, const int32_t* fields) {
    guardedVoid([&](ApiState& s, bool) { s.table(t).view->setCurrentKey(fieldList(fields)); });
}

void setFilter(HTABLE t, int32_t no, const char* filter, int32_t reserved) {
    guardedVoid([&](ApiState& s, bool) {
        (void)reserved;
        // The number goes to the view as it is, without fieldOf and its special case for the
        // version. A null filter arrives as empty text.
        s.table(t).view->setFilter(no, inText(filter));
    });
}

// ---- records ----

HREC allocRecord(HTABLE t) {
    return guarded<HREC>(nullptr, [&](ApiState& s, bool) { return s.allocRecord(t); });
}

// Pointers from getFieldData lead into the record's own storage, so they must not be used after
// this call.
void freeRecord(HREC r) {
    guardedVoid([&](ApiState& s, bool) { s.freeRecord(r); });
}

void initRecord(HTABLE t, HREC r) {
    guardedVoid([&](ApiState& s, bool) { s.recordOf(t, r).rec.init(); });
}

// Lists the filtered fields in table order, such as "No.: 10000, City: London", for the message of
// findRecord. Without a filter it says "none", so that the message does not break off.
std::string describeFilters(TableView& view) {
    std::string out;
    for (const FieldDef& f : view.table().fields) {
        if (const FieldFilter* filter = view.filter(f.no)) {
            if (!out.empty()) out += ", ";
            out += f.name + ": " + filter->text;
        }
    }
    return out.empty() ? "none" : out;
}

// Finding nothing is an error unless allowError was the last guarded-relevant call before this
// one; then it is a silent 0. Other failures, such as a bad handle, are reported even with the
// permission.
int32_t findRecord(HTABLE t, HREC r, const char* method) {
    return guarded<int32_t>(0, [&](ApiState& s, bool allowed) -> int32_t {
        CFRecord& rec = s.recordOf(t, r);
        TableView& view = *s.table(t).view;
        if (view.find(rec.rec, inText(method))) return 1;
        if (!allowed)
            throw ErpError(ErrorCode::RecordNotFound, "There is no " + view.table().name +
                                                          " within the filter. Filters: " + describeFilters(view));
        return 0;
    });
}

// Unlike findRecord, this body raises no error of its own when there is no further record; the
// view's answer is passed on.
int16_t nextRecord(HTABLE t, HREC r, int16_t steps) {
    return guarded<int16_t>(0, [&](ApiState& s, bool) {
        CFRecord& rec = s.recordOf(t, r);
        return static_cast<int16_t>(s.table(t).view->next(rec.rec, steps));
    });
}

int32_t countRecords(HTABLE t) {
    return guarded<int32_t>(0, [&](ApiState& s, bool) {
        int64_t n = s.table(t).view->count();
        // The view counts in 64 bits. A larger count is held at 2147483647, where a plain cast
        // could turn it negative.
        return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    });
}

void insertRecord(HTABLE t, HREC r) {
    guardedVoid([&](ApiState& s, bool) { s.table(t).view->insert(s.recordOf(t, r).rec); });
}

void modifyRecord(HTABLE t, HREC r) {
    guardedVoid([&](ApiState& s, bool) { s.table(t).view->modify(s.recordOf(t, r).rec); });
}

void deleteRecord(HTABLE t, HREC r) {
    guardedVoid([&](ApiState& s, bool) { s.table(t).view->remove(s.recordOf(t, r).rec); });
}

void calcFields(HTABLE t, HREC r, const int32_t* fields) {
    guardedVoid([&](ApiState& s, bool) { s.table(t).view->calcFields(s.recordOf(t, r).rec, fieldList(fields)); });
}

// Changes only the record buffer; insertRecord or modifyRecord hands it to the view afterwards.
// The type code and size describe the caller's data and are checked against the field by
// decodeField.
void assignField(HTABLE t, HREC r, int32_t no, uint16_t type, const void* value, int16_t size) {
    guardedVoid([&](ApiState& s, bool) {
        CFRecord& rec = s.recordOf(t, r);
        const FieldDef& f = ownFieldOf(s.table(t), no);
        // A conversion that throws does so before the assignment, so the field keeps its former
        // value.
        rec.rec.at(f) = decodeField(f, type, value, size);
    });
}

// The data has one of three homes in the record: the version slot, a string per binary field, or
// the fixed block. The pointer also serves as a key: formatField, evaluateText and fieldDataSize
// give it to dataOwner to find the record and field. Asking for the same field again rewrites the
// same place.
void* getFieldData(HTABLE t, HREC r, int32_t no) {
    return guarded<void*>(nullptr, [&](ApiState& s, bool) -> void* {
        CFRecord& rec = s.recordOf(t, r);
        const FieldDef& f = fieldOf(s.table(t), no);
        if (f.index < 0) {
            // Versions stay below 2^31 for a billion writes; the stand-in's integers are 32-bit.
            rec.version = static_cast<int32_t>(rec.rec.version);
            return &rec.version;
        }
        const Value& v = rec.rec.at(f);
        if (isBinary(f.type)) {
            std::string& data = rec.binary[static_cast<size_t>(f.index)];
            // The caller gets a copy held by the record, not the value itself. Its length is not
            // part of the data; fieldDataSize tells it.
            data = v.bytes;
            return data.data();
        }
        // Each value is encoded afresh at its field's offset, so the block shows the record's
        // value as of this call and loses whatever was written there before.
        uint8_t* out = rec.block.data() + rec.offsets[static_cast<size_t>(f.index)];
        encodeField(f, v, out);
        return out;
    });
}

int32_t fieldDataSize(HTABLE t, int32_t no, const void* data) {
    return guarded<int32_t>(0, [&](ApiState& s, bool) -> int32_t {
        const FieldDef& f = fieldOf(s.table(t), no);
        if (isTextual(f.type)) {
            if (!data) throw ErpError(ErrorCode::BadValue, "No field data was given.");
            // Counts the terminating zero, so "ABC" gives 4. The search stops at the field's
            // length, which bounds the answer at length + 1. The text may lie in any buffer, not
            // just a record's.
            return static_cast<int32_t>(strnlen(static_cast<const char*>(data), static_cast<size_t>(f.length))) + 1;
        }
        if (isBinary(f.type)) {
            // The bytes of a binary value do not tell their length, so the pointer must be one
            // that getFieldData gave out. The field is compared by address, which ties the data to
            // this very definition.
            auto owner = s.dataOwner(data);
            if (!owner || owner->second != &f)
                throw ErpError(ErrorCode::BadValue, "The data does not belong to the field " + f.name + ".");
            return static_cast<int32_t>(owner->first->binary[static_cast<size_t>(f.index)].size());
        }
        // The size of the remaining types is fixed, so data is not looked at and may be null.
        return bufferSize(f);
    });
}

// ---- transactions ----

void beginWriteTransaction() {
    guardedVoid([](ApiState& s, bool) {
        // A failure of company() ends the call here, before any transaction has begun.
        s.company();
        s.database().begin();
    });
}

void endWriteTransaction() {
    guardedVoid([](ApiState& s, bool) { s.database().commit(); });
}

void abortWriteTransaction() {
    guardedVoid([](ApiState& s, bool) { s.database().rollback(); });
}

// ---- values ----

char* decimalToText(char* text, int32_t size, const void* decimal) {
    return guarded<char*>(nullptr, [&](ApiState&, bool) {
        if (!decimal) throw ErpError(ErrorCode::BadValue, "No decimal value was given.");
        const auto& loc = txt::systemLocale();
        Decimal d = decodeDecimal(static_cast<const uint8_t*>(decimal));
        // copyOut checks the size before it writes, so a buffer that is too small is left as it
        // was.
        copyOut(toOem(d.format(loc.decimalSeparator, loc.groupSeparator)), text, size);
        return text;
    });
}

void textToDecimal(void* decimal, const char* text) {
    guardedVoid([&](ApiState&, bool) {
        const auto& loc = txt::systemLocale();
        std::string utf8 = inText(text);
        auto d = Decimal::parse(utf8, loc.decimalSeparator, loc.groupSeparator);
        // The text is judged before the destination, so a bad number is reported as such even when
        // decimal is null. Nothing is written until both checks have passed.
        if (!d) throw ErpError(ErrorCode::BadValue, "'" + utf8 + "' is not a decimal number.");
        if (!decimal) throw ErpError(ErrorCode::BadValue, "No place for the decimal value was given.");
        encodeDecimal(*d, static_cast<uint8_t*>(decimal));
    });
}

void decimalToDouble(double* out, const void* decimal) {
    guardedVoid([&](ApiState&, bool) {
        // With QUELLON_CFRONT_VERSION set to 24 this reports Unsupported; with it unset the
        // version is 25 and the call goes on.
        if (libraryVersion() <= 24)
            throw ErpError(ErrorCode::Unsupported, "DecimalToDouble is available from version 25 of the library on.");
        if (!out || !decimal) throw ErpError(ErrorCode::BadValue, "DecimalToDouble needs a value and a place for it.");
        *out = decodeDecimal(static_cast<const uint8_t*>(decimal)).toDouble();
    });
}

int32_t makeDate(int32_t year, int32_t month, int32_t day, int32_t reserved) {
    return guarded<int32_t>(0, [&](ApiState&, bool) {
        (void)reserved;
        // Three zeros stand for the empty date, whose value is 0, and do not go through make. A
        // failure answers 0 as well, so only the error report tells them apart.
        if (year == 0 && month == 0 && day == 0) return 0;
        return DateValue::make(year, month, day);
    });
}

void splitDate(int32_t* year, int32_t* month, int32_t* day, int32_t* reserved, int32_t date) {
    guardedVoid([&](ApiState&, bool) {
        // Checked before the first write, so a bad date leaves all outputs untouched. Each output
        // may be null if the caller does not want that part.
        if (!DateValue::valid(date)) throw ErpError(ErrorCode::BadValue, std::to_string(date) + " is not a date.");
        if (year) *year = DateValue::year(date);
        if (month) *month = DateValue::month(date);
        if (day) *day = DateValue::day(date);
        if (reserved) *reserved = 0;
    });
}

int32_t makeTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond) {
    return guarded<int32_t>(0, [&](ApiState&, bool) { return TimeValue::make(hour, minute, second, millisecond); });
}

void splitTime(int32_t* hour, int32_t* minute, int32_t* second, int32_t* millisecond, int32_t time) {
    guardedVoid([&](ApiState&, bool) {
        if (!TimeValue::valid(time)) throw ErpError(ErrorCode::BadValue, std::to_string(time) + " is not a time.");
        // The value 0 is kept away from the TimeValue functions and gives zero for every part.
        bool none = time == 0;
        if (hour) *hour = none ? 0 : TimeValue::hour(time);
        if (minute) *minute = none ? 0 : TimeValue::minute(time);
        if (second) *second = none ? 0 : TimeValue::second(time);
        if (millisecond) *millisecond = none ? 0 : TimeValue::millisecond(time);
    });
}

char* dateToText(char* text, int32_t size, int32_t date) {
    return guarded<char*>(nullptr, [&](ApiState&, bool) {
        if (!DateValue::valid(date)) throw ErpError(ErrorCode::BadValue, std::to_string(date) + " is not a date.");
        copyOut(toOem(DateValue::toText(date)), text, size);
        return text;
    });
}

char* formatField(char* text, int32_t size, const void* data) {
    return guarded<char*>(nullptr, [&](ApiState& s, bool) {
        // The caller names no field, so type and length must be found from the pointer. It
        // therefore has to come from getFieldData; a copy of the data elsewhere has no owner.
        auto owner = s.dataOwner(data);
        if (!owner) throw ErpError(ErrorCode::BadValue, "The data to format does not come from a record buffer.");
        const FieldDef& f = *owner->second;
        if (isTextual(f.type)) {
            // Already the OEM text of a value that fits its field.
            auto p = static_cast<const char*>(data);
            // Copied as it is, since a way through UTF-8 would only lead back to OEM. The length
            // bound keeps the read within the field.
            copyOut(std::string(p, strnlen(p, static_cast<size_t>(f.length))), text, size);
            return text;
        }
        int32_t dataSize = isBinary(f.type) ? static_cast<int32_t>(owner->first->binary[static_cast<size_t>(f.index)].size())
                                            : bufferSize(f);
        // The field's own type code is passed, so the type check cannot fail here, but the checks
        // on the value itself still run.
        Value v = decodeField(f, static_cast<uint16_t>(f.type), data, dataSize);
        copyOut(toOem(displayText(f, v)), text, size);
        return text;
    });
}

// Works in two ways, chosen by where the buffer lies. Inside a record's fixed block the text is
// parsed as that field's type; elsewhere, and for binary fields, it is parsed as a code and
// written as OEM text.
void evaluateText(void* value, int32_t size, const char* text) {
    guardedVoid([&](ApiState& s, bool) {
        if (!value || size <= 0) throw ErpError(ErrorCode::BufferTooSmall, "No buffer for the evaluated value was given.");
        std::string utf8 = inText(text);
        if (auto owner = s.dataOwner(value); owner && !isBinary(owner->second->type)) {
            const FieldDef& f = *owner->second;
            if (size < bufferSize(f)) throw ErpError(ErrorCode::BufferTooSmall, "The buffer is too small for the field " + f.name + ".");
            // Only the C copy in the record's block changes. The record's value stays as it was
            // until assignField is given this data, and another getFieldData would overwrite it.
            encodeField(f, parseDisplay(f, utf8), static_cast<uint8_t*>(value));
            return;
        }
        // Any other buffer receives a code value of at most size - 1 characters.
        FieldDef code;
        code.name = "value";
        code.type = FieldType::Code;
        // One byte is kept for the terminating zero: a buffer of 21 bytes takes a code of up to 20
        // characters.
        code.length = size - 1;
        Value v = parseDisplay(code, utf8);
        copyOut(toOem(v.bytes), static_cast<char*>(value), size);
    });
}

// ---- callbacks ----

void setErrorHandler(CFErrorHandler handler) { ApiState::get().errorHandler = handler; }

// Hands back the former handler so that a caller can put it in place again later. Like
// setErrorHandler it does not go through guarded, so a pending allowError permission survives it.
CFMessageHandler setMessageHandler(CFMessageHandler handler) {
    ApiState& s = ApiState::get();
    CFMessageHandler previous = s.messageHandler;
    s.messageHandler = handler;
    return previous;
}

// ---- the ordinal table ----

template <int N>
void unsupported() {
    // Each ordinal has its own instance, because a bare function pointer has no other way to know
    // which number to name in the message.
    guardedVoid([](ApiState&, bool) {
        throw ErpError(ErrorCode::Unsupported,
                       "The entry point " + std::to_string(N) + " is not supported by this ERP client library.");
    });
}

template <size_t... I>
std::array<void*, CF_LAST_ORDINAL + 1> stubs(std::index_sequence<I...>) {
    // Slot 0 is null because ordinals start at 1. The sequence starts at 0, hence the + 1: I = 0
    // puts unsupported<1> into slot 1, so each slot holds the stub with its own number.
    return {nullptr, reinterpret_cast<void*>(&unsupported<static_cast<int>(I) + 1>)...};
}

std::array<void*, CF_LAST_ORDINAL + 1> makeTable() {
    // The stubs come first and are then replaced, so an ordinal without a set line below still
    // answers with an error instead of a null pointer.
    auto table = stubs(std::make_index_sequence<CF_LAST_ORDINAL>());
    // The cast drops the signature, so the compiler cannot notice an ordinal paired with the wrong
    // function. Each pair must match the declaration that callers use for that ordinal.
    auto set = [&](int ordinal, auto fn) { table[static_cast<size_t>(ordinal)] = reinterpret_cast<void*>(fn); };
    set(CF_ALLOW_ERROR, &allowError);
    set(CF_VERSION, &version);
    set(CF_INIT, &init);
    set(CF_EXIT, &exitLibrary);
    set(CF_CONNECT_SERVER, &connectServer);
    set(CF_DISCONNECT_SERVER, &disconnectServer);
    set(CF_OPEN_COMPANY, &openCompany);
    set(CF_CLOSE_COMPANY, &closeCompany);
    set(CF_OPEN_TABLE, &openTable);
    set(CF_CLOSE_TABLE, &closeTable);
    set(CF_LOCK_TABLE, &lockTable);
    set(CF_FIND_RECORD, &findRecord);
    set(CF_NEXT_RECORD, &nextRecord);
    set(CF_INSERT_RECORD, &insertRecord);
    set(CF_DELETE_RECORD, &deleteRecord);
    set(CF_MODIFY_RECORD, &modifyRecord);
    set(CF_COUNT_RECORDS, &countRecords);
    set(CF_INIT_RECORD, &initRecord);
    set(CF_CALC_FIELDS, &calcFields);
    set(CF_SET_CURRENT_KEY, &setCurrentKey);
    set(CF_SET_FILTER, &setFilter);
    set(CF_FIELD_COUNT, &fieldCount);
    set(CF_NEXT_FIELD, &nextField);
    set(CF_FIELD_TYPE, &fieldType);
    set(CF_FIELD_SIZE, &fieldSize);
    set(CF_FIELD_NAME, &fieldName);
    set(CF_FIELD_CLASS, &fieldClass);
    set(CF_ASSIGN_FIELD, &assignField);
    set(CF_GET_FIELD_DATA, &getFieldData);
    set(CF_FIELD_DATA_SIZE, &fieldDataSize);
    set(CF_BEGIN_WRITE_TRANSACTION, &beginWriteTransaction);
    set(CF_END_WRITE_TRANSACTION, &endWriteTransaction);
    set(CF_ABORT_WRITE_TRANSACTION, &abortWriteTransaction);
    set(CF_LOGIN, &login);
    set(CF_DECIMAL_TO_TEXT, &decimalToText);
    set(CF_TEXT_TO_DECIMAL, &textToDecimal);
    set(CF_MAKE_DATE, &makeDate);
    set(CF_SPLIT_DATE, &splitDate);
    set(CF_MAKE_TIME, &makeTime);
    set(CF_SPLIT_TIME, &splitTime);
    set(CF_FORMAT_FIELD, &formatField);
    set(CF_EVALUATE_TEXT, &evaluateText);
    set(CF_NEXT_COMPANY, &nextCompany);
    set(CF_ALLOC_RECORD, &allocRecord);
    set(CF_FREE_RECORD, &freeRecord);
    set(CF_SET_ERROR_HANDLER, &setErrorHandler);
    set(CF_SET_MESSAGE_HANDLER, &setMessageHandler);
    set(CF_DATE_TO_TEXT, &dateToText);
    set(CF_FIELD_ATTRIBUTE, &fieldAttribute);
    set(CF_DECIMAL_TO_DOUBLE, &decimalToDouble);
    return table;
}

}  // namespace
}  // namespace quellon::erp::cfront

extern "C" __attribute__((visibility("default"))) void* CFrontGetProc(int32_t ordinal) {
    // Built at the first call and never changed after that; the language makes sure that threads
    // arriving together build it once.
    static const auto table = quellon::erp::cfront::makeTable();
    // Only a number outside 1 to CF_LAST_ORDINAL gives null. An ordinal in range always gives a
    // function, if need be a stub that reports Unsupported.
    if (ordinal < 1 || ordinal > CF_LAST_ORDINAL) return nullptr;
    return table[static_cast<size_t>(ordinal)];
}
