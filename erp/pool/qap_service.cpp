/*
 * Receives the callers' record calls and passes each one to a connector process taken from a pool.
 * Init reads the settings from the values stored by SetInitValues, so that call has to come first
 * for them to count; it then builds the pool. Each record method lays out its arguments by
 * position and hands them to forward, which takes a slot, makes the call, gives the slot back and
 * turns failures into return codes. One mutex guards the pool pointer, the init values and the
 * environment, and is held only for short copies and moves, never during a connector call.
 */
#include "erp/pool/qap_service.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace quellon::nf20gate {

namespace {

constexpr const char* SrcSettings = "NF20Gateway";
// The same 32 bits as -1, so %u prints 4294967295 in the warnings while the setting itself stays
// -1.
constexpr uint32_t NoLimit = 0xFFFFFFFF;  // -1 as the texts print it

// The leading decimal number of a value ("25 connectors" is 25); nullopt for
// a missing (empty) value, 0 for one that does not start with a number.
std::optional<int64_t> leadingNumber(const std::string& text) {
    // Only an empty text counts as missing and gets a default. "abc" has no digits and yields 0,
    // which for ConnectorsCount means no connectors at all.
    if (text.empty()) return std::nullopt;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t n = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        n = n * 10 + (text[i] - '0');
        // Once past INT32_MAX the value is pinned to 4294967296, and a further digit pins it there
        // again, so n * 10 cannot overflow however long the text is.
        if (n > INT32_MAX) n = INT64_C(1) << 32;  // saturates well above any useful setting
    }
    return negative ? -n : n;
}

// Bounds the upper end only; callers deal with negative values before they get here.
int32_t clampToInt(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); }

// An object variant can still hold Nothing, so both tests are needed before the object is used.
bool holdsObject(const Variant& v) { return v.deref().isObject() && !v.deref().isNothing(); }

}  // namespace

const ClassInfo& CQApService::staticClassInfo() {
    // Built once, at the first call. The number beside each name is its dispatch id and is
    // independent of the declaration order in the class: PutRecords is declared next to
    // PutRecordCols but has id 20.
    static const ClassInfo info =
        ClassInfo::of<CQApService>("NF20Gateway.QApService", "{AF38EE87-ECDD-11D2-9774-00A0247B35C4}", "CQApService")
            .outMethod("GetTableInfo", 1, &CQApService::GetTableInfo)
            .outMethod("GetRecordCols", 2, &CQApService::GetRecordCols)
            .outMethod("GetRecordsetCols", 3, &CQApService::GetRecordsetCols)
            .outMethod("PutRecordCols", 4, &CQApService::PutRecordCols)
            .outMethod("AddOrder", 5, &CQApService::AddOrder)
            .outMethod("SetGlobalObjects", 6, &CQApService::SetGlobalObjects)
            .outMethod("Refresh", 7, &CQApService::Refresh)
            .method("Quit", 8, &CQApService::Quit)
            .outMethod("Init", 9, &CQApService::Init)
            .outMethod("SetInitValues", 10, &CQApService::SetInitValues)
            .method("ShowConsole", 11, &CQApService::ShowConsole)
            .outMethod("PutDocument", 12, &CQApService::PutDocument)
            .outMethod("DeleteRecordset", 13, &CQApService::DeleteRecordset)
            .outMethod("GetConsoleProgID", 14, &CQApService::GetConsoleProgID)
            .method("RegisterConsole", 15, &CQApService::RegisterConsole)
            .method("UnregisterConsole", 16, &CQApService::UnregisterConsole)
            .outMethod("KillGlobalObjects", 17, &CQApService::KillGlobalObjects)
            .outMethod("GetCompanies", 18, &CQApService::GetCompanies)
            .method("FlushCache", 19, &CQApService::FlushCache)
            .outMethod("PutRecords", 20, &CQApService::PutRecords)
            .threading("Free");
    return info;
}

CQApService::~CQApService() {
    std::shared_ptr<CConnectorsPool> pool;
    {
        // The pointer is only moved out under the lock; the pool is torn down after the lock is
        // released, as that can take time.
        std::lock_guard<std::mutex> g(mu_);
        pool = std::move(pool_);
    }
    pool.reset();  // stops the watchdog and releases the connector processes
}

void CQApService::setPoolEnvironment(PoolEnvironment env) {
    std::lock_guard<std::mutex> g(mu_);
    env_ = std::move(env);
}

// Hands out a shared reference, so a call in progress keeps its pool alive even when Init or the
// destructor drops the member meanwhile.
std::shared_ptr<CConnectorsPool> CQApService::pool() const {
    std::lock_guard<std::mutex> g(mu_);
    return pool_;
}

// Takes mu_, which is not recursive, so it must not be called with the lock held. The text is
// returned as a copy because SetInitValues may replace the map at any time.
std::string CQApService::initValue(const std::string& name) const {
    std::lock_guard<std::mutex> g(mu_);
    auto it = initMap_.find(text::foldCase(name));
    return it == initMap_.end() ? std::string() : it->second;
}

int32_t CQApService::SetInitValues(const Variant& initValues) {
    const Variant& v = initValues.deref();
    if (!v.isArray() || v.array().dims() != 1)
        throw AutomationError(E_INVALIDARG, "InitValues must be a one-dimensional array of texts", "CQApService::SetInitValues");
    // Filled aside and swapped in at the end: a bad element throws before anything is stored, and
    // the earlier values stay in force.
    std::map<std::string, std::string> map;
    for (const Variant& e : v.array().elements()) {
        if (!e.deref().isText())
            throw AutomationError(E_INVALIDARG, "InitValues must be a one-dimensional array of texts",
                                  "CQApService::SetInitValues");
        const std::string& t = e.deref().text();
        // Splits at the first '=' only: "a=b=c" gives the value "b=c". An entry without '=' gets
        // an empty value, which readSettings treats as missing. For a repeated name the last entry
        // wins.
        size_t eq = t.find('=');
        std::string name = text::foldCase(eq == std::string::npos ? t : t.substr(0, eq));
        map[name] = eq == std::string::npos ? std::string() : t.substr(eq + 1);
    }
    std::lock_guard<std::mutex> g(mu_);
    // The raw array is kept beside the map because Init passes it on to the pool. A pool that
    // already runs keeps its settings until the next Init.
    initValues_ = v;
    initMap_ = std::move(map);
    return 1;
}

// Must run without mu_ held, since initValue locks it for each entry.
PoolSettings CQApService::readSettings() {
    PoolSettings s;
    if (auto n = leadingNumber(initValue("ConnectorsCount"))) {
        // "-3" and "abc" both end as 0 here and log the error, whereas a missing entry gives one
        // connector and a warning.
        s.connectorsCount = clampToInt(std::max<int64_t>(*n, 0));
        if (s.connectorsCount == 0)
            log_.write(LogError, SrcSettings,
                       "No connection to Navision Financials established (check the \"ConnectorsCount\" entry in the "
                       "configuration file).");
    } else {
        s.connectorsCount = 1;
        log_.write(LogWarning, SrcSettings,
                   format("The \"ConnectorsCount\" entry in the configuration file is missing (The default value %u "
                          "has been used).",
                          1u));
    }
    if (auto n = leadingNumber(initValue("MaxMem"))) {
        s.maxMemKb = std::max<int64_t>(*n, 0);
    } else {
        // 1048576 KB is 1 GB.
        s.maxMemKb = 1048576;
        log_.write(LogWarning, SrcSettings,
                   format("The \"MaxMem\" entry in the configuration file is missing (the default value %u KB has been "
                          "used).",
                          1048576u));
    }
    if (auto n = leadingNumber(initValue("Timeout"))) {
        // Any negative number becomes -1, so "-5" and "-1" mean the same; a huge one is cut to
        // INT32_MAX.
        s.timeoutMs = *n < 0 ? -1 : clampToInt(*n);
    } else {
        s.timeoutMs = -1;
        log_.write(LogWarning, SrcSettings,
                   format("The \"Timeout\" entry in the configuration file is missing (The default value %u ms has been "
                          "used).",
                          NoLimit));
    }
    if (auto n = leadingNumber(initValue("ReconnectInterval"))) {
        s.reconnectInterval = *n < 0 ? -1 : clampToInt(*n);
    } else {
        s.reconnectInterval = -1;
        log_.write(LogWarning, SrcSettings,
                   format("The \"ReconnectInterval\" entry in the configuration file is missing (The default value %u "
                          "min has been used).",
                          NoLimit));
    }
    return s;
}

int32_t CQApService::Init(const Variant&, const Variant& logManager) {
    // Checked outside the try block, so a wrong argument raises an error at the caller, while
    // later failures are logged and answered with 0.
    if (!holdsObject(logManager))
        throw AutomationError(E_INVALIDARG, "LogManager must hold the log manager object", "CQApService::Init");
    try {
        Variant kept = logManager.deref();
        // Attached before the settings are read, otherwise the warnings about missing entries
        // would be lost.
        log_.attach(kept.toObject());
        PoolSettings settings = readSettings();
        Variant initValues;
        PoolEnvironment env;
        std::shared_ptr<CConnectorsPool> old;
        {
            // From here until the new pool is stored pool_ is null, and record calls answer
            // RetNotInitialized. If building the new pool throws, it stays null.
            std::lock_guard<std::mutex> g(mu_);
            logManager_ = kept;
            initValues = initValues_;
            env = env_;
            old = std::move(pool_);
        }
        old.reset();  // a pool made by an earlier Init goes before the new one starts
        // Built without holding mu_, so that other threads are not blocked while the pool starts.
        auto pool = std::make_shared<CConnectorsPool>(settings, initValues, kept, log_, env);
        std::lock_guard<std::mutex> g(mu_);
        pool_ = std::move(pool);
        return 1;
    } catch (...) {
        log_.write(LogError, "CQApService::Init", currentExceptionText());
        return 0;
    }
}

// Appends a by-reference variant for the return code as the last argument, so the caller's vector
// must hold only the method's own arguments, in the connector's order.
int32_t CQApService::forward(const char* member, DispId id, Kind kind, std::vector<Variant>& args) {
    const std::string source = std::string("CQApService::") + member;
    std::shared_ptr<CConnectorsPool> pool = this->pool();
    if (!pool) {
        log_.write(LogError, source, "The connector service is not initialized (Init has not been called)");
        return RetNotInitialized;
    }
    int slot = pool->AllocConnector();
    // No slot was taken, so there is nothing to release, and nothing was sent that would call for
    // a flush.
    if (slot < 0) return RetNoFreeConnector;
    int32_t ret = 0;
    try {
        Variant retVar;
        args.push_back(Variant::byRef(retVar));
        pool->call(slot, id, args);
        // Conversion sits inside the try block too: an answer that cannot be turned into a number
        // counts as a failed call.
        ret = retVar.toI4();
    } catch (const AutomationError& e) {
        log_.write(LogError, source, currentExceptionText());
        // A write asked of a connector that gave no answer may have been done just before: its
        // caller must not hear that it failed. One never sent was not done.
        ret = kind != Kind::Read && unanswered(e) ? RetOutcomeUnknown : RetCallFailed;
    } catch (...) {
        log_.write(LogError, source, currentExceptionText());
        ret = RetCallFailed;
    }
    // Codes this large come from C/FRONT, and a connector that reported one
    // answers 4004 from then on: it must not serve the next caller.
    const bool cfrontCode = static_cast<uint32_t>(ret) > 0xFFFF;
    // The test is on the unsigned value, so a negative code such as -1 (4294967295) counts as
    // well, while the service's own 4000 to 5000 stay below 65536. Every path through the try
    // block arrives here, so the slot is given back exactly once.
    if (cfrontCode) pool->releaseForCheck(slot);
    else pool->release(slot);
    // Done whatever the code was, because a write that failed or went unanswered may still have
    // changed data.
    if (kind == Kind::Write) pool->FlushCache();
    if (cfrontCode) pool->checkNow();
    return ret;
}

namespace {
// The caller's out-parameter itself, so that the connector writes into it.
Variant passThrough(std::optional<Out<Variant>>& out, Variant& local) {
    // When the caller omitted the parameter the connector writes into local and the result is
    // dropped. The variant refers to local, which therefore has to outlive the call.
    return Variant::byRef(out ? out->variant() : local);
}
}  // namespace

int32_t CQApService::GetTableInfo(const Variant& tableNum, std::optional<Out<Variant>> result) {
    Variant local;
    std::vector<Variant> args{tableNum, passThrough(result, local)};
    return forward("GetTableInfo", CfGetTableInfo, Kind::Read, args);
}

int32_t CQApService::GetRecordCols(const Variant& tableNum, const Variant& filters, const Variant& columns,
                                   const Variant& searchMethod, std::optional<Out<Variant>> result,
                                   const Variant& keys) {
    Variant local;
    // The result stands before keys: arguments go by position, not grouped into inputs and
    // outputs.
    std::vector<Variant> args{tableNum, filters, columns, searchMethod, passThrough(result, local), keys};
    return forward("GetRecordCols", CfGetRecordCols, Kind::Read, args);
}

int32_t CQApService::GetRecordsetCols(const Variant& tableNum, const Variant& filters, const Variant& columns,
                                      std::optional<Out<Variant>> result, const Variant& keys) {
    Variant local;
    std::vector<Variant> args{tableNum, filters, columns, passThrough(result, local), keys};
    return forward("GetRecordsetCols", CfGetRecordsetCols, Kind::Read, args);
}

int32_t CQApService::PutRecordCols(const Variant& tableNum, const Variant& filters, const Variant& values,
                                   const Variant& key) {
    // There is no out-parameter here; the connector's only answer is the code that forward
    // appends.
    std::vector<Variant> args{tableNum, filters, values, key};
    return forward("PutRecordCols", CfPutRecordCols, Kind::Write, args);
}

int32_t CQApService::PutRecords(const Variant& writes) {
    std::vector<Variant> args{writes};
    return forward("PutRecords", CfPutRecords, Kind::Write, args);
}

int32_t CQApService::AddOrder(const Variant& phCols, const Variant& prCols, const Variant& phFw, const Variant& prFw,
                              std::optional<Out<Variant>> result) {
    Variant local;
    std::vector<Variant> args{phCols, prCols, phFw, prFw, passThrough(result, local)};
    return forward("AddOrder", CfAddOrder, Kind::Write, args);
}

int32_t CQApService::PutDocument(const Variant& seriesCode, const Variant& headerTableNo, const Variant& headerCols,
                                 const Variant& headerValues, const Variant& lineTableNo, const Variant& lineCols,
                                 const Variant& lineValues, std::optional<Out<Variant>> result) {
    Variant local;
    std::vector<Variant> args{seriesCode, headerTableNo, headerCols,                 headerValues,
                              lineTableNo, lineCols,     lineValues, passThrough(result, local)};
    return forward("PutDocument", CfPutDocument, Kind::Write, args);
}

int32_t CQApService::DeleteRecordset(const Variant& tableNum, const Variant& filters, const Variant& keys) {
    std::vector<Variant> args{tableNum, filters, keys};
    // As with a write, a delete that got no answer is reported as RetOutcomeUnknown rather than as
    // failed.
    return forward("DeleteRecordset", CfDeleteRecordset, Kind::Delete, args);
}

int32_t CQApService::GetCompanies(std::optional<Out<Variant>> companies) {
    Variant local;
    std::vector<Variant> args{passThrough(companies, local)};
    return forward("GetCompanies", CfGetCompanies, Kind::Read, args);
}

void CQApService::FlushCache() {
    // Without a pool this does nothing and logs nothing.
    if (auto pool = this->pool()) pool->FlushCache();
}

// Accepts the call and answers 1, as a successful Init does, without using the argument.
int32_t CQApService::SetGlobalObjects(const Variant&) { return 1; }

int32_t CQApService::Refresh(const Variant&) { return 1; }

void CQApService::Quit(Out<int32_t>) {}

void CQApService::ShowConsole() {}

std::string CQApService::GetConsoleProgID() { return {}; }

void CQApService::RegisterConsole(const Variant&, Out<int32_t>) {}

void CQApService::UnregisterConsole(const Variant&, Out<int32_t>) {}

int32_t CQApService::KillGlobalObjects() {
    // Stopped while the log is still attached, so that lines written during the shutdown can reach
    // it. The pool object stays in pool_ until the next Init or the destructor.
    if (auto pool = this->pool()) pool->Quit();
    log_.detach();
    // Declared outside the locked block so that the old values are destroyed after the lock is
    // gone; letting go of the log manager may be a remote call.
    Variant logManager, initValues;
    {
        std::lock_guard<std::mutex> g(mu_);
        logManager = std::move(logManager_);
        initValues = std::move(initValues_);
        logManager_ = Variant();
        initValues_ = Variant();
        // An Init after this finds no entries and uses the defaults unless SetInitValues is called
        // again first.
        initMap_.clear();
    }
    return 1;
}

}  // namespace quellon::nf20gate
