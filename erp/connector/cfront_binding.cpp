/*
 * Loads a native library at run time, looks its functions up by number and wraps them so that
 * errors it reports through callbacks reach the caller as exceptions. load() fills the table of
 * entry points, checks the version and installs the two handlers; until it succeeds, proc()
 * refuses all but the init, version and exit entries. The wrappers go through call(), which clears
 * a flag, runs the entry point and throws if onError set the flag meanwhile. Flags, codes and
 * message sit in one ErrorState per process, shared by every CFrontApi object. Its sticky flag
 * outlives the call and makes usable() false until the next load(), except where sparingTheSession
 * puts the earlier value back.
 */
#include "erp/connector/cfront_binding.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <type_traits>

#include "platform/os/dynamic_library.h"
#include "platform/os/process.h"
#include "platform/automation/convert.h"
#include "platform/text/codepage.h"
#include "platform/text/locale.h"

namespace quellon::cfgate {

namespace {

// load() refuses anything lower: 9 is turned away, 10 is accepted.
constexpr int32_t oldestVersion = 10;
constexpr int32_t lastDirectDecimalVersion = 24;  // above it the library converts decimals itself
// This and badImage have the numbers of Windows' ERROR_FILE_NOT_FOUND and ERROR_BAD_EXE_FORMAT;
// load() returns them when the library cannot be opened.
constexpr int32_t fileNotFound = 2;
constexpr int32_t badImage = 193;
constexpr int16_t calculatedClass = 1;

// callFailed belongs to one call and is cleared before it. sticky lasts until the next load(). The
// message and codes are not cleared per call, so they mean something only while callFailed is set.
struct ErrorState {
    bool callFailed = false;
    bool sticky = false;
    std::string message;
    int32_t firstCode = 0;
    int32_t errorCode = 0;
};

// The handlers are plain function pointers without a context argument, so they need a state they
// can reach from anywhere; it is built on first use.
ErrorState& errors() {
    static ErrorState state;
    return state;
}

// Only records the error. The exception is thrown by call() once the entry point has returned, so
// it does not unwind through the library's own frames.
void onError(int32_t code) {
    ErrorState& e = errors();
    e.callFailed = true;
    e.sticky = true;
    e.errorCode = code;
}

// Stores the text and codes for raise() but sets no flag, so a message without a call of onError
// throws nothing. Both handlers write errorCode, and the one that runs last decides it.
void onMessage(const char* text, int32_t firstCode, int32_t secondCode) {
    ErrorState& e = errors();
    try {
        // The text arrives in the OEM code page. If the conversion throws, the raw bytes are kept,
        // because an exception must not leave a callback; a null text becomes an empty message.
        e.message = text ? text::toUtf8(text, text::oemCodePage()) : std::string();
    } catch (...) {
        e.message = text ? text : "";
    }
    e.firstCode = firstCode;
    e.errorCode = secondCode;
}

[[noreturn]] void raise() {
    const ErrorState& e = errors();
    throw CCFrontException(e.message, e.firstCode, e.errorCode, e.sticky);
}

// Runs a call whose error, where spared(its code), is no fault of the session: the error goes to
// the caller, and C/FRONT stays as usable as it was before the call.
template <class Call, class Spared>
void sparingTheSession(Call&& call, Spared&& spared) {
    // Saved before the call because onError sets sticky for every error. A session that was
    // already unusable must stay so: true before a refused filter is true again after it, not
    // false.
    const bool wasSticky = errors().sticky;
    try {
        call();
    } catch (const CCFrontException& e) {
        // An error that is not spared goes on unchanged, with sticky still set.
        if (!spared(e.errorCode())) throw;
        errors().sticky = wasSticky;
        // The caught exception was built after onError had set sticky, so it says the session is
        // broken. A new one carries the restored value.
        throw CCFrontException(e.message(), e.firstCode(), e.errorCode(), wasSticky);
    }
}

// C/FRONT reads a field list up to a 0. Fields past the limit are dropped: 600 fields give 511
// numbers and the 0, 512 entries in all. An empty list gives just the 0.
std::vector<int32_t> zeroEnded(const std::vector<int32_t>& fields) {
    std::vector<int32_t> list(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(
                                                                   std::min(fields.size(), CFrontApi::maxListFields)));
    list.push_back(0);
    return list;
}

}  // namespace

void* CFrontApi::proc(int ordinal) const {
    // unload() leaves the pointers in procs_, so this check, not an empty slot, is what stops
    // calls after the session has ended.
    if (!loaded_ && ordinal != CF_INIT && ordinal != CF_VERSION && ordinal != CF_EXIT)
        throw std::logic_error("C/FRONT is not loaded");
    // Ordinals index the table directly and start at 1, so slot 0 stays null. An ordinal out of
    // range ends in the same exception as a missing entry.
    void* p = ordinal > 0 && ordinal <= CF_LAST_ORDINAL ? procs_[static_cast<size_t>(ordinal)] : nullptr;
    if (!p) throw std::logic_error("C/FRONT lacks entry point " + std::to_string(ordinal));
    return p;
}

// F must match the entry point's real signature, since the cast checks nothing. The return type is
// deduced, so this definition has to stand before the wrappers that use it. When an error was
// reported, the entry point's result is dropped and the exception thrown instead.
template <class F, class... A>
auto CFrontApi::call(int ordinal, A... args) {
    auto fn = reinterpret_cast<F>(proc(ordinal));
    errors().callFailed = false;
    if constexpr (std::is_void_v<decltype(fn(args...))>) {
        fn(args...);
        if (errors().callFailed) raise();
    } else {
        auto result = fn(args...);
        if (errors().callFailed) raise();
        return result;
    }
}

int32_t CFrontApi::load(const std::string& path) {
    loadError_.clear();
    // A new session: errors of an earlier load in this process no longer apply.
    errors() = ErrorState{};
    // A library mapped by an earlier load() of this object is used again, and path is then not
    // looked at.
    if (!library_) {
        std::string why;
        library_ = os::openLibrary(path, why);
        if (!library_) {
            loadError_ = why;
            std::error_code ec;
            // Any failure to open a file that exists gives 193, whatever the cause; the system's
            // reason is in loadError_. The error_code overload keeps exists() from throwing on an
            // unreadable path, which then counts as not found.
            return std::filesystem::exists(path, ec) ? badImage : fileNotFound;
        }
    }
    auto getProc = reinterpret_cast<CFGetProc>(os::librarySymbol(library_, CFRONT_GETPROC_SYMBOL));
    if (!getProc) {
        loadError_ = "the library does not export " CFRONT_GETPROC_SYMBOL;
        return loadRefused;
    }
    procs_.fill(nullptr);
    for (int i = 1; i <= CF_LAST_ORDINAL; ++i) procs_[static_cast<size_t>(i)] = getProc(i);

    if (!procs_[CF_INIT]) return loadRefused;
    // Init and version are called directly, since the handlers are not installed yet. The version
    // is checked before the full table, so that an old library lacking later entries is refused as
    // too old and not for a missing entry point.
    reinterpret_cast<CFrontInit_t>(procs_[CF_INIT])();
    if (!procs_[CF_ALLOW_ERROR] || !procs_[CF_VERSION]) return loadRefused;
    int32_t v = reinterpret_cast<CFrontVersion_t>(procs_[CF_VERSION])();
    if (v < oldestVersion) {
        loadError_ = "version " + std::to_string(v) + " is too old";
        return loadRefused;
    }
    for (int i = CF_CONNECT_SERVER; i <= CF_LAST_ORDINAL; ++i)
        if (!procs_[static_cast<size_t>(i)]) {
            loadError_ = "entry point " + std::to_string(i) + " is missing";
            return loadRefused;
        }
    // Only onError sets this flag, so it can be set here only if a previous load in the process
    // had installed the handler. Throwing now leaves loaded_ false.
    if (errors().callFailed) raise();
    reinterpret_cast<CFrontSetMessageHandler_t>(procs_[CF_SET_MESSAGE_HANDLER])(&onMessage);
    reinterpret_cast<CFrontSetErrorHandler_t>(procs_[CF_SET_ERROR_HANDLER])(&onError);
    // Set last, so that every earlier return or exception leaves the ordinary wrappers refusing to
    // run.
    loaded_ = true;
    return 0;
}

// Does not use call(), which would throw before loaded_ is cleared: the session must count as
// ended even when the exit entry reports an error. Without a loaded session it calls nothing and
// does not throw.
void CFrontApi::unload() {
    errors().callFailed = false;
    if (loaded_ && procs_[CF_EXIT]) reinterpret_cast<CFrontExit_t>(procs_[CF_EXIT])();
    bool failed = errors().callFailed;
    loaded_ = false;  // the library stays mapped; only the session ends
    if (failed) raise();
}

bool CFrontApi::usable() const { return loaded_ && !errors().sticky; }

// ---- session ----

int32_t CFrontApi::version() { return call<CFrontVersion_t>(CF_VERSION); }

void CFrontApi::connectServer(const std::string& server, const std::string& network) {
    call<CFrontConnectServer_t>(CF_CONNECT_SERVER, server.c_str(), network.c_str());
}
void CFrontApi::disconnectServer() { call<CFrontDisconnectServer_t>(CF_DISCONNECT_SERVER); }
bool CFrontApi::login(const std::string& user, const std::string& password) {
    return call<CFrontLogin_t>(CF_LOGIN, user.c_str(), password.c_str()) != 0;
}
void CFrontApi::openCompany(const std::string& company) { call<CFrontOpenCompany_t>(CF_OPEN_COMPANY, company.c_str()); }
void CFrontApi::closeCompany() { call<CFrontCloseCompany_t>(CF_CLOSE_COMPANY); }
const char* CFrontApi::nextCompany(const char* previous) {
    return call<CFrontNextCompany_t>(CF_NEXT_COMPANY, previous);
}

// ---- tables and records ----

HTABLE CFrontApi::openTable(int32_t tableNo) {
    HTABLE t = nullptr;
    call<CFrontOpenTable_t>(CF_OPEN_TABLE, &t, tableNo);
    return t;
}
void CFrontApi::closeTable(HTABLE t) { call<CFrontCloseTable_t>(CF_CLOSE_TABLE, t); }
void CFrontApi::lockTable(HTABLE t) { call<CFrontLockTable_t>(CF_LOCK_TABLE, t, int32_t{1}); }
HREC CFrontApi::allocRecord(HTABLE t) { return call<CFrontAllocRecord_t>(CF_ALLOC_RECORD, t); }
void CFrontApi::freeRecord(HREC r) { call<CFrontFreeRecord_t>(CF_FREE_RECORD, r); }
void CFrontApi::initRecord(HTABLE t, HREC r) { call<CFrontInitRecord_t>(CF_INIT_RECORD, t, r); }

bool CFrontApi::findRecord(HTABLE t, HREC r, const char* method) {
    // Must come directly before the search it applies to. Without it, a record that is not found
    // would be reported as an error, which throws and sets sticky.
    call<CFrontAllowError_t>(CF_ALLOW_ERROR, int32_t{CF_ALLOW_ERROR_KEY});
    return call<CFrontFindRecord_t>(CF_FIND_RECORD, t, r, method) != 0;
}
bool CFrontApi::nextRecord(HTABLE t, HREC r) { return call<CFrontNextRecord_t>(CF_NEXT_RECORD, t, r, int16_t{1}) != 0; }
// A record that exists already (a second order of one write key, say) is the ERP's answer about the
// data, given inside the write, which its writer then rolls back: the session is sound, and a pool
// that replaced the connector for it would narrow exactly when two writes of one key meet. A session
// that broke meanwhile fails its next call (the roll-back), which sticks.
void CFrontApi::insertRecord(HTABLE t, HREC r) {
    sparingTheSession([&] { call<CFrontInsertRecord_t>(CF_INSERT_RECORD, t, r); },
                      [](int32_t code) { return code == duplicateRecord; });
}
void CFrontApi::modifyRecord(HTABLE t, HREC r) { call<CFrontModifyRecord_t>(CF_MODIFY_RECORD, t, r); }
void CFrontApi::deleteRecord(HTABLE t, HREC r) { call<CFrontDeleteRecord_t>(CF_DELETE_RECORD, t, r); }
int32_t CFrontApi::countRecords(HTABLE t) { return call<CFrontCountRecords_t>(CF_COUNT_RECORDS, t); }

// A filter the ERP cannot read is the caller's fault, not the session's: it refuses
// that one filter and leaves C/FRONT as usable as it was, so that a typing error
// costs no new connector. A session that broke meanwhile fails its next call, which sticks.
void CFrontApi::setFilter(HTABLE t, int32_t field, const std::string& expression) {
    sparingTheSession([&] { call<CFrontSetFilter_t>(CF_SET_FILTER, t, field, expression.c_str(), int32_t{0}); },
                      [](int32_t) { return true; });
}

void CFrontApi::setCurrentKey(HTABLE t, const std::vector<int32_t>& fields) {
    std::vector<int32_t> list = zeroEnded(fields);
    call<CFrontSetCurrentKey_t>(CF_SET_CURRENT_KEY, t, static_cast<const int32_t*>(list.data()));
}

// The limit counts the calculated fields found, not the fields looked at. Of 800 fields with 200
// calculated ones, all 200 are kept wherever they stand; cutting the mixed list at 511 first could
// lose some.
std::vector<int32_t> CFrontApi::flowFieldsOf(HTABLE t, const std::vector<int32_t>& fields) {
    std::vector<int32_t> flows;
    for (int32_t f : fields) {
        if (flows.size() == maxListFields) break;
        if (fieldClass(t, f) == calculatedClass) flows.push_back(f);
    }
    return flows;
}

void CFrontApi::calcFields(HTABLE t, HREC r, const std::vector<int32_t>& fields) {
    std::vector<int32_t> list = zeroEnded(flowFieldsOf(t, fields));
    call<CFrontCalcFields_t>(CF_CALC_FIELDS, t, r, static_cast<const int32_t*>(list.data()));
}

void CFrontApi::calcAllFields(HTABLE t, HREC r) {
    std::vector<int32_t> all;
    // Field number 0 asks for the first field, and a result of 0 or less ends the walk. The list
    // may exceed maxListFields here, because calcFields filters before it cuts.
    for (int32_t f = nextField(t, 0); f > 0; f = nextField(t, f)) all.push_back(f);
    calcFields(t, r, all);
}

// ---- fields ----

int16_t CFrontApi::fieldCount(HTABLE t) { return call<CFrontFieldCount_t>(CF_FIELD_COUNT, t); }
int32_t CFrontApi::nextField(HTABLE t, int32_t field) { return call<CFrontNextField_t>(CF_NEXT_FIELD, t, field); }
uint16_t CFrontApi::fieldType(HTABLE t, int32_t field) { return call<CFrontFieldType_t>(CF_FIELD_TYPE, t, field); }
int16_t CFrontApi::fieldSize(HTABLE t, int32_t field) { return call<CFrontFieldSize_t>(CF_FIELD_SIZE, t, field); }
const char* CFrontApi::fieldName(HTABLE t, int32_t field) { return call<CFrontFieldName_t>(CF_FIELD_NAME, t, field); }
int16_t CFrontApi::fieldClass(HTABLE t, int32_t field) { return call<CFrontFieldClass_t>(CF_FIELD_CLASS, t, field); }
int16_t CFrontApi::fieldAttribute(HTABLE t, int32_t field) {
    return call<CFrontFieldAttribute_t>(CF_FIELD_ATTRIBUTE, t, field);
}
void CFrontApi::assignField(HTABLE t, HREC r, int32_t field, uint16_t type, const void* value, int16_t size) {
    call<CFrontAssignField_t>(CF_ASSIGN_FIELD, t, r, field, type, value, size);
}
void* CFrontApi::fieldData(HTABLE t, HREC r, int32_t field) {
    return call<CFrontGetFieldData_t>(CF_GET_FIELD_DATA, t, r, field);
}
int32_t CFrontApi::fieldDataSize(HTABLE t, int32_t field, const void* data) {
    return call<CFrontFieldDataSize_t>(CF_FIELD_DATA_SIZE, t, field, data);
}

// ---- transactions ----

// The write lock not granted in time says that another session held it, nothing about this one:
// C/FRONT stays as usable as it was, so that a connector that waited for the lock is not replaced.
void CFrontApi::beginWriteTransaction() {
    sparingTheSession([&] { call<CFrontBeginWriteTransaction_t>(CF_BEGIN_WRITE_TRANSACTION); },
                      [](int32_t code) { return code == CF_ERROR_LOCK_TIMEOUT; });
}
void CFrontApi::endWriteTransaction() { call<CFrontEndWriteTransaction_t>(CF_END_WRITE_TRANSACTION); }
void CFrontApi::abortWriteTransaction() { call<CFrontAbortWriteTransaction_t>(CF_ABORT_WRITE_TRANSACTION); }

// ---- values ----

std::string CFrontApi::decimalToText(const void* decimal) {
    char text[512] = {};
    call<CFrontDecimalToText_t>(CF_DECIMAL_TO_TEXT, static_cast<char*>(text), int32_t{sizeof text}, decimal);
    // Ends the text even if the library filled all 512 bytes.
    text[sizeof text - 1] = '\0';
    return text;
}

void CFrontApi::textToDecimal(void* decimal, const std::string& text) {
    call<CFrontTextToDecimal_t>(CF_TEXT_TO_DECIMAL, decimal, text.c_str());
}

double CFrontApi::decimalToDouble(const void* decimal) {
    // Version 24 still goes through text below; 25 uses the library's own conversion.
    if (version() > lastDirectDecimalVersion) {
        double d = 0;
        call<CFrontDecimalToDouble_t>(CF_DECIMAL_TO_DOUBLE, &d, decimal);
        return d;
    }
    // 1,048,576,000 in the library's form tells its digit-group separator.
    static const uint8_t probe[12] = {0x43, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0};
    std::string separator = groupSeparatorOf(decimalToText(probe));
    return decimalTextToDouble(decimalToText(decimal), separator);
}

int32_t CFrontApi::makeDate(int32_t year, int32_t month, int32_t day) {
    return call<CFrontMakeDate_t>(CF_MAKE_DATE, year, month, day, int32_t{0});
}
void CFrontApi::splitDate(int32_t date, int32_t& year, int32_t& month, int32_t& day) {
    // The library hands back a fourth part as well, which needs somewhere to go and is dropped.
    int32_t unused = 0;
    call<CFrontSplitDate_t>(CF_SPLIT_DATE, &year, &month, &day, &unused, date);
}
int32_t CFrontApi::makeTime(int32_t hour, int32_t minute, int32_t second) {
    return call<CFrontMakeTime_t>(CF_MAKE_TIME, hour, minute, second, int32_t{0});
}
void CFrontApi::splitTime(int32_t time, int32_t& hour, int32_t& minute, int32_t& second) {
    int32_t unused = 0;
    call<CFrontSplitTime_t>(CF_SPLIT_TIME, &hour, &minute, &second, &unused, time);
}
std::string CFrontApi::dateToText(int32_t date) {
    char text[512] = {};
    call<CFrontDateToText_t>(CF_DATE_TO_TEXT, static_cast<char*>(text), int32_t{sizeof text}, date);
    text[sizeof text - 1] = '\0';
    return text;
}
std::string CFrontApi::formatField(const void* data, int32_t bufferSize) {
    // At least one byte, so that back() exists: a bufferSize of 0 or less gives an empty string.
    // The last byte is kept for the terminator, so a size of 20 yields at most 19 characters.
    std::vector<char> text(static_cast<size_t>(std::max(bufferSize, 1)), '\0');
    call<CFrontFormatField_t>(CF_FORMAT_FIELD, text.data(), static_cast<int32_t>(text.size()), data);
    text.back() = '\0';
    return text.data();
}
void CFrontApi::evaluateText(void* value, int32_t size, const std::string& text) {
    call<CFrontEvaluateText_t>(CF_EVALUATE_TEXT, value, size, text.c_str());
}

// ---- decimal text ----

std::string groupSeparatorOf(const std::string& probeText) {
    // In "1,048,576,000" the 1 is at 0 and the first 0 at 2, so the one character between them,
    // ",", is returned. "1048576000" has nothing between them and gives an empty string, as does a
    // text lacking either digit or with the 0 first.
    size_t one = probeText.find('1'), zero = probeText.find('0');
    if (one == std::string::npos || zero == std::string::npos || zero <= one) return {};
    return probeText.substr(one + 1, zero - one - 1);
}

double decimalTextToDouble(std::string text, const std::string& groupSeparator, const text::Locale& systemLocale) {
    // An empty separator must skip the loop: find() would match it at 0 forever and erase nothing.
    // With ".", "1.234.567,5" becomes "1234567,5", which a locale with a decimal comma reads as
    // 1234567.5.
    if (!groupSeparator.empty())
        for (size_t at; (at = text.find(groupSeparator)) != std::string::npos;) text.erase(at, groupSeparator.size());
    // The group separator is gone, so the locale's must not be guessed from the text either.
    text::Locale locale = systemLocale;
    locale.groupSeparator = '\0';
    auto value = parseNumber(text, locale);
    // This is not a CCFrontException and leaves the shared error state alone, so usable() does not
    // change.
    if (!value) throw std::invalid_argument("C/FRONT gave a decimal that is no number: " + text);
    return *value;
}

}  // namespace quellon::cfgate
