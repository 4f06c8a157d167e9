#pragma once
// CQApService: the one object of a connector service process. Modules and
// setup plug-ins reach the ERP through it; it reads its settings from the
// application's init values, starts its pool of connector processes at Init
// and forwards every record call to a free connector.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "erp/pool/connector_pool.h"
#include "erp/pool/service_log.h"
#include "platform/automation/classinfo.h"

namespace quellon::nf20gate {

// Return codes the service adds to the connector's own.
enum ServiceCode : int32_t {
    RetCallFailed = 4000,      // the call into the connector failed
    RetNotInitialized = 4003,  // Init has not made a pool yet
    RetOutcomeUnknown = 4006,  // a write was asked of a connector that gave no answer: it may have been done
    RetNoFreeConnector = 5000  // no connector became free within the time-out
};

class CQApService final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    CQApService() = default;
    ~CQApService() override;

    int32_t GetTableInfo(const Variant& tableNum, std::optional<Out<Variant>> result);
    int32_t GetRecordCols(const Variant& tableNum, const Variant& filters, const Variant& columns,
                          const Variant& searchMethod, std::optional<Out<Variant>> result, const Variant& keys);
    int32_t GetRecordsetCols(const Variant& tableNum, const Variant& filters, const Variant& columns,
                             std::optional<Out<Variant>> result, const Variant& keys);
    int32_t PutRecordCols(const Variant& tableNum, const Variant& filters, const Variant& values, const Variant& key);
    int32_t PutRecords(const Variant& writes);
    int32_t AddOrder(const Variant& phCols, const Variant& prCols, const Variant& phFw, const Variant& prFw,
                     std::optional<Out<Variant>> result);
    int32_t SetGlobalObjects(const Variant& globalObjects);
    int32_t Refresh(const Variant& logFileName);
    void Quit(Out<int32_t> value);
    int32_t Init(const Variant& logFileName, const Variant& logManager);
    int32_t SetInitValues(const Variant& initValues);
    void ShowConsole();
    int32_t PutDocument(const Variant& seriesCode, const Variant& headerTableNo, const Variant& headerCols,
                        const Variant& headerValues, const Variant& lineTableNo, const Variant& lineCols,
                        const Variant& lineValues, std::optional<Out<Variant>> result);
    int32_t DeleteRecordset(const Variant& tableNum, const Variant& filters, const Variant& keys);
    std::string GetConsoleProgID();
    void RegisterConsole(const Variant& console, Out<int32_t> result);
    void UnregisterConsole(const Variant& console, Out<int32_t> result);
    int32_t KillGlobalObjects();
    int32_t GetCompanies(std::optional<Out<Variant>> companies);
    void FlushCache();

    // For tests and embedding: where the pool gets its connectors, memory
    // sizes and time from. Takes effect at the next Init.
    void setPoolEnvironment(PoolEnvironment env);
    // The pool made by Init, or null.
    std::shared_ptr<CConnectorsPool> pool() const;
    // An init value by name (any case); "" when missing.
    std::string initValue(const std::string& name) const;

private:
    enum class Kind { Read, Write, Delete };
    // Takes a free connector, calls it by dispatch id with the arguments (the
    // out-parameters among them are written by the connector), and answers Ret.
    int32_t forward(const char* member, DispId id, Kind kind, std::vector<Variant>& args);
    PoolSettings readSettings();

    mutable std::mutex mu_;
    ServiceLog log_;
    Variant logManager_;
    Variant initValues_;
    std::map<std::string, std::string> initMap_;
    PoolEnvironment env_;
    std::shared_ptr<CConnectorsPool> pool_;
};

}  // namespace quellon::nf20gate
