/*
 * Exposes the ERP's C/FRONT library as an automation object: one session is opened by Init, used
 * by the record and document members, and closed by the destructor or by the next Init. Most
 * members follow one path: they ask unavailable() first, read their arguments into plain types,
 * and hand these with an Operation to a free function that does the work. An unusable session is
 * answered with a return code, a malformed argument with a logged and thrown AutomationError. The
 * members share the loaded library, the log and the settings that Init stored.
 */
#include "erp/connector/cfgateway.h"

#include <filesystem>

#include "erp/connector/call_arguments.h"
#include "erp/connector/document_number.h"
#include "erp/connector/document_writer.h"
#include "erp/connector/library_path.h"
#include "erp/connector/messages.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/process.h"
#include "erp/connector/oem.h"
#include "erp/connector/record_operations.h"
#include "erp/connector/return_codes.h"
#include "platform/text/casefold.h"

namespace quellon::cfgate {

namespace {

constexpr int32_t oldNumberingVersion = 10;
// Passwords never reach the log; the line still says which step failed.
constexpr const char* hiddenPassword = "***";

}  // namespace

// The table is built on the first call and shared from then on. AddOrder is registered raw, so it
// receives whatever arguments it is called with and can answer them all alike.
const ClassInfo& CCFGateway::staticClassInfo() {
    static const ClassInfo info =
        ClassInfo::of<CCFGateway>("CFGateway.CFGateway", "{CB20E550-ECC0-11D2-9772-00A0247B35C4}", "CCFGateway")
            .outMethod("GetTableInfo", 1, &CCFGateway::GetTableInfo)
            .outMethod("GetRecordCols", 2, &CCFGateway::GetRecordCols)
            .outMethod("GetRecordsetCols", 3, &CCFGateway::GetRecordsetCols)
            .outMethod("PutRecordCols", 4, &CCFGateway::PutRecordCols)
            .raw("AddOrder", 11, Method, &CCFGateway::AddOrder)
            .method("FlushCache", 12, &CCFGateway::FlushCache)
            .outMethod("IsInitialized", 13, &CCFGateway::IsInitialized)
            .outMethod("GetProcessId", 14, &CCFGateway::GetProcessId)
            .outMethod("Init", 15, &CCFGateway::Init)
            .outMethod("PutDocument", 16, &CCFGateway::PutDocument)
            .outMethod("IsOk", 17, &CCFGateway::IsOk)
            .outMethod("DeleteRecordset", 18, &CCFGateway::DeleteRecordset)
            .outMethod("Quit", 19, &CCFGateway::Quit)
            .outMethod("GetCompanies", 20, &CCFGateway::GetCompanies)
            .outMethod("PutRecords", 21, &CCFGateway::PutRecords);
    return info;
}

// The steps in DoneCFront catch what the library throws, which matters here: an exception that
// leaves a destructor ends the process.
CCFGateway::~CCFGateway() { DoneCFront(); }

// The source name built here, such as "CCFGateway::PutRecords", is also the one argumentError puts
// into the exception it throws.
Operation CCFGateway::operation(const std::string& member) { return Operation{api_, log_, "CCFGateway::" + member}; }

// Callers test this before their arguments, so a malformed argument to a gateway that is not
// initialized yields the return code and no exception. A value means "stop and return this";
// nullopt means go on.
std::optional<int32_t> CCFGateway::unavailable() const {
    if (!initialized_) return RetNotInitialized;
    if (!api_.usable()) return RetNotUsable;
    return std::nullopt;
}

// This never returns normally. The callers rely on that: they dereference their optionals right
// after the check, with no other branch to protect them.
void CCFGateway::argumentError(const Operation& op, int messageId, HRESULT code) {
    std::string text = formatMessage(messageId);
    op.logError(text);
    throw AutomationError(code, text, op.source);
}

// ---- life ----

int32_t CCFGateway::Init(const Variant& initValues, const Variant& logManager) {
    // Invalid settings throw before DoneCFront runs, so a session that is already open survives a
    // bad call.
    auto values = InitValues::from(initValues);
    if (!values) throw AutomationError(E_INVALIDARG, "parameter 'InitValues' is invalid", "CCFGateway::Init");
    // A second Init starts a new session rather than stacking one on the other.
    DoneCFront();
    init_ = std::move(*values);
    const Variant& lm = logManager.deref();
    // Attached only after the old session is closed, so errors from closing it still go to the
    // previous log manager. Anything but an object attaches an empty reference.
    log_.attach(lm.isObject() ? lm.object() : Ref<Object>());

    const std::string source = "CCFGateway::Init";
    if (InitCFront()) {
        initialized_ = true;
        log_.write(LogInfo, source, formatMessage(MsgInitialized, init_["server"], init_["company"]));
    } else {
        log_.write(LogError, source, formatMessage(MsgCannotInitialize));
    }
    // Kept folded for the comparison in PutDocument, and stored whether or not the session could
    // be opened.
    nfVersion_ = text::foldCase(init_["NFVersion"]);
    // The answer is 1 even when InitCFront failed; a caller learns the outcome from IsInitialized
    // or IsOk.
    return 1;
}

// Works in three stages: the settings are checked, the library is loaded, then the server is
// connected, the user logged in and the company opened. It does not touch initialized_; Init sets
// that from the result, so the other members stay closed until this has returned true.
bool CCFGateway::InitCFront() {
    const std::string source = "CCFGateway::InitCFront";
    auto fail = [&](LogLevel level, const std::string& text) {
        log_.write(level, source, text);
        return false;
    };
    const std::string& server = init_["server"];
    const std::string& network = init_["network"];
    const std::string& user = init_["user"];
    const std::string& password = init_["password"];
    const std::string& company = init_["company"];
    // DoneCFront reads this flag to decide whether there is a company to close, so it may change
    // only after the previous session has ended, as the order in Init ensures.
    openCompany_ = init_.number("NFDontOpenCompany") != 1;

    if (init_["webusers"].empty()) return fail(LogError, formatMessage(MsgMissingWebUsers));
    int64_t webUsers = init_.number("webusers");
    // The range is tested on the 64-bit value, before the narrowing: 2147483648 would otherwise
    // turn into a negative table number.
    if (webUsers == 0 || webUsers < INT32_MIN || webUsers > INT32_MAX)
        return fail(LogWarning, formatMessage(MsgInvalidWebUsers));
    webUsersTable_ = static_cast<int32_t>(webUsers);
    if (server.empty()) return fail(LogError, formatMessage(MsgMissingServer));
    if (network.empty()) return fail(LogError, formatMessage(MsgMissingNetwork));
    if (user.empty()) return fail(LogError, formatMessage(MsgMissingUser));
    // An empty password is only warned about and the login is still tried, unlike an empty server,
    // network or user, which ends the start.
    if (password.empty()) log_.write(LogWarning, source, formatMessage(MsgMissingPassword));
    if (openCompany_ && company.empty()) return fail(LogError, formatMessage(MsgMissingCompany));
    if (!openCompany_ && !company.empty()) log_.write(LogInfo, source, formatMessage(MsgCompanyUnnecessary, company));

    std::string library = cfrontLibraryPath();
    try {
        // Loading can fail in two ways, by a nonzero code or by an exception. The first names the
        // folder of the library, as that is what has to be put right.
        if (int32_t code = api_.load(library); code != 0) {
            std::string folder = std::filesystem::path(library).parent_path().string();
            return fail(LogError, formatMessage(MsgLibraryMissing, code, folder));
        }
    } catch (const CCFrontException& e) {
        return fail(LogError, formatMessage(MsgCFrontException, e.errorCode(), e.message()));
    }

    // Declared outside the try so that the handler can tell which call threw: it still says
    // Connecting if connectServer does not return.
    enum { Connecting, LoggingIn, Opening } stage = Connecting;
    try {
        api_.connectServer(toOem(server), network);
        stage = LoggingIn;
        if (api_.login(toOem(user), toOem(password)))
            stage = Opening;
        else
            log_.write(LogError, source, "failed");
        if (openCompany_) api_.openCompany(toOem(company));
    } catch (const CCFrontException& e) {
        // Two lines are logged: the step with its settings at info level, then the library's code
        // and message as the error.
        std::string step = stage == Connecting  ? formatMessage(MsgConnecting, server, network)
                           : stage == LoggingIn ? formatMessage(MsgLoggingIn, user, hiddenPassword)
                                                : formatMessage(MsgOpeningCompany, company);
        log_.write(LogInfo, source, step);
        return fail(LogError, formatMessage(MsgCFrontException, e.errorCode(), e.message()));
    } catch (...) {
        return fail(LogError, formatMessage(MsgUnknownError));
    }
    return true;
}

// Can be called at any time and repeatedly: without a session or a loaded library it does nothing.
// The order is fixed, since closing the company and disconnecting need the library that is
// unloaded last.
void CCFGateway::DoneCFront() {
    Operation op = operation("DoneCFront");
    // Each step is caught on its own, so a failed disconnect still leads to the reset of
    // initialized_ and to the unload.
    auto guarded = [&](const std::function<void()>& step) {
        try {
            step();
        } catch (const CCFrontException& e) {
            op.logError(formatMessage(MsgCFrontException, e.errorCode(), e.message()));
        } catch (...) {
            op.logError(formatMessage(MsgUnknownError));
        }
    };
    if (initialized_) {
        guarded([&] {
            if (openCompany_) api_.closeCompany();
            api_.disconnectServer();
        });
    }
    initialized_ = false;
    // Depends on loaded() and not on initialized_, because InitCFront can fail after the library
    // was loaded, and that library has to go too.
    if (api_.loaded()) guarded([&] { api_.unload(); });
}

int32_t CCFGateway::IsInitialized() { return initialized_ ? 1 : 0; }

int32_t CCFGateway::GetProcessId() { return os::processId(); }

// Differs from IsInitialized when a session was opened but the library interface is no longer
// usable.
int32_t CCFGateway::IsOk() { return initialized_ && api_.usable() ? 1 : 0; }

// Lets go of the log manager only. The session itself stays open until the destructor or another
// Init.
int32_t CCFGateway::Quit() {
    log_.release();
    return 1;
}

Variant CCFGateway::AddOrder(Args) {
    Operation op = operation("AddOrder");
    std::string text = formatMessage(MsgAddOrderObsolete);
    op.logError(text);
    throw AutomationError(E_NOTIMPL, text, op.source);
}

// ---- records ----

int32_t CCFGateway::GetTableInfo(int32_t tableNum, std::optional<Out<Variant>> result) {
    if (auto code = unavailable()) return *code;
    Operation op = operation("GetTableInfo");
    // The output argument is optional in the signature, so leaving it out arrives here as an empty
    // optional and is reported as E_POINTER.
    if (!result) argumentError(op, MsgResultNull, E_POINTER);
    return getTableInfo(op, tableNum, result->variant());
}

int32_t CCFGateway::GetRecordCols(int32_t tableNum, const Variant& filters, const Variant& columns,
                                  const Variant& searchMethod, std::optional<Out<Variant>> result, const Variant& key) {
    if (auto code = unavailable()) return *code;
    Operation op = operation("GetRecordCols");
    auto f = readFilters(filters);
    if (!f) argumentError(op, MsgFiltersInvalid, E_INVALIDARG);
    auto c = readFieldNumbers(columns);
    if (!c) argumentError(op, MsgColumnsInvalid, E_INVALIDARG);
    const Variant& method = searchMethod.deref();
    // An absent search method and a wrong one are told apart: Empty, Null or missing gives
    // E_POINTER, while anything other than exactly the text "+" or "-" gives E_INVALIDARG.
    if (method.isEmpty() || method.isNull() || method.isMissing()) argumentError(op, MsgSearchMethodNull, E_POINTER);
    if (!method.isText() || (method.text() != "+" && method.text() != "-"))
        argumentError(op, MsgSearchMethodInvalid, E_INVALIDARG);
    if (!result) argumentError(op, MsgResultNull, E_POINTER);
    auto k = readFieldNumbers(key);
    if (!k) argumentError(op, MsgKeyInvalid, E_INVALIDARG);
    return getRecordCols(op, tableNum, *f, *c, method.text(), *k, result->variant());
}

int32_t CCFGateway::GetRecordsetCols(int32_t tableNum, const Variant& filters, const Variant& columns,
                                     std::optional<Out<Variant>> result, const Variant& key) {
    if (auto code = unavailable()) return *code;
    Operation op = operation("GetRecordsetCols");
    auto f = readFilters(filters);
    if (!f) argumentError(op, MsgFiltersInvalid, E_INVALIDARG);
    auto c = readFieldNumbers(columns);
    if (!c) argumentError(op, MsgColumnsInvalid, E_INVALIDARG);
    if (!result) argumentError(op, MsgResultNull, E_POINTER);
    auto k = readFieldNumbers(key);
    if (!k) argumentError(op, MsgKeyInvalid, E_INVALIDARG);
    return getRecordsetCols(op, tableNum, *f, *c, *k, result->variant());
}

int32_t CCFGateway::PutRecordCols(int32_t tableNum, const Variant& filters, const Variant& values, const Variant& key) {
    if (auto code = unavailable()) return *code;
    Operation op = operation("PutRecordCols");
    auto f = readFilters(filters);
    if (!f) argumentError(op, MsgFiltersInvalid, E_INVALIDARG);
    // The values come as one matrix: a first row 3, 5 and a second row "a", "b" become the pairs
    // (3, "a") and (5, "b").
    auto v = readFieldValues(values);
    if (!v) argumentError(op, MsgValuesInvalid, E_INVALIDARG);
    auto k = readFieldNumbers(key);
    if (!k) argumentError(op, MsgKeyInvalid, E_INVALIDARG);
    return putRecordCols(op, tableNum, *f, *v, *k);
}

int32_t CCFGateway::PutRecords(const Variant& writes) {
    if (auto code = unavailable()) return *code;
    Operation op = operation("PutRecords");
    // All writes are read before the first is carried out, so one malformed column refuses the
    // whole call with nothing changed.
    auto w = readRecordsWrites(writes);
    if (!w) argumentError(op, MsgWritesInvalid, E_INVALIDARG);
    return putRecords(op, *w);
}

int32_t CCFGateway::DeleteRecordset(int32_t tableNum, const Variant& filters, const Variant& key) {
    if (auto code = unavailable()) return *code;
    Operation op = operation("DeleteRecordset");
    // Empty filters are no argument error: they reach deleteRecordset as an empty list, with
    // nothing to narrow the set.
    auto f = readFilters(filters);
    if (!f) argumentError(op, MsgFiltersInvalid, E_INVALIDARG);
    auto k = readFieldNumbers(key);
    if (!k) argumentError(op, MsgKeyInvalid, E_INVALIDARG);
    return deleteRecordset(op, tableNum, *f, *k);
}

int32_t CCFGateway::GetCompanies(Out<Variant> companies) {
    if (auto code = unavailable()) return *code;
    return getCompanies(operation("GetCompanies"), companies.variant());
}

void CCFGateway::FlushCache() {
    // There is no return value to carry a code, so an unavailable session is passed over in
    // silence.
    if (unavailable()) return;
    flushCache(operation("FlushCache"), webUsersTable_);
}

// ---- documents ----

int32_t CCFGateway::PutDocument(const std::string& seriesCode, int32_t headerTableNo, const Variant& headerCols,
                                const Variant& headerValues, int32_t lineTableNo, const Variant& lineCols,
                                const Variant& lineValues, Out<Variant> result) {
    if (auto code = unavailable()) return *code;
    Operation op = operation("PutDocument");
    DocumentRequest request;
    request.seriesCode = seriesCode;
    // Without a series code the library is not asked for its version, and the request carries no
    // number source.
    if (!seriesCode.empty()) {
        int32_t version = 0;
        if (int32_t code = runOperation(op, [&] { version = api_.version(); }); code != RetOk) return code;
        // Only this version, and only with a setting other than "1.3", needs the series code
        // parsed here. A code that cannot be parsed is logged and answered with RetFailed, before
        // the other arguments are looked at, and does not throw.
        if (version == oldNumberingVersion && nfVersion_ != "1.3") {
            request.numberSource = parseNumberSource(seriesCode);
            if (!request.numberSource) {
                op.logError(formatMessage(MsgCannotAssignNumber));
                op.logError(formatMessage(MsgErrorCode, RetFailed));
                return RetFailed;
            }
        }
    }
    // A line table of 0 means a document with a header alone; lineCols and lineValues are then
    // ignored, whatever they hold.
    bool hasLines = lineTableNo != 0;
    auto hc = readFieldNumbers(headerCols);
    if (!hc) argumentError(op, MsgHeaderFieldsInvalid, E_INVALIDARG);
    std::optional<std::vector<int32_t>> lc;
    if (hasLines) {
        lc = readFieldNumbers(lineCols);
        // An empty column list is refused here for lines, since the count check further down
        // divides by its size.
        if (!lc || lc->empty()) argumentError(op, MsgLineFieldsInvalid, E_INVALIDARG);
    }
    // Header columns may be Empty, but the values must be an array even then, because readVector
    // does not accept Empty.
    auto hv = readVector(headerValues);
    if (!hv) argumentError(op, MsgHeaderValuesInvalid, E_INVALIDARG);
    std::optional<std::vector<Variant>> lv;
    if (hasLines) {
        lv = readMatrix(lineValues);
        if (!lv) argumentError(op, MsgLineValuesInvalid, E_INVALIDARG);
    }
    if (hc->size() != hv->size()) argumentError(op, MsgHeaderCountMismatch, E_INVALIDARG);
    // The line values are one flat list in row order: with 3 columns, 6 values make 2 lines, and 7
    // are refused.
    if (hasLines && lv->size() % lc->size() != 0) argumentError(op, MsgLineCountMismatch, E_INVALIDARG);

    request.headerTable = headerTableNo;
    request.headerCols = std::move(*hc);
    request.headerValues = std::move(*hv);
    request.lineTable = lineTableNo;
    if (hasLines) {
        request.lineCols = std::move(*lc);
        request.lineValues = std::move(*lv);
    }
    // Set before the write, so the caller's variable holds an empty text and not its old content
    // if writeDocument throws.
    result = Variant(std::string());
    std::string number;
    int32_t code = writeDocument(op, std::move(request), number);
    // Handed over whatever the code says, so the caller has to look at the code before relying on
    // the number.
    result = Variant(number);
    return code;
}

}  // namespace quellon::cfgate
