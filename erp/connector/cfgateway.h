#pragma once
// CCFGateway: the connector's one object per process, holding one ERP session
// over C/FRONT. Callers reach it by dispatch id through ICFGateway; every
// member reports its outcome in its last out-parameter (the call's result
// when the caller leaves it out) and raises only for argument errors.
#include <cstdint>
#include <optional>
#include <string>

#include "erp/connector/cfront_binding.h"
#include "erp/connector/connector_log.h"
#include "erp/connector/init_values.h"
#include "erp/connector/operation.h"
#include "platform/automation/classinfo.h"

namespace quellon::cfgate {

class CCFGateway final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    CCFGateway() = default;
    ~CCFGateway() override;

    int32_t GetTableInfo(int32_t tableNum, std::optional<Out<Variant>> result);
    int32_t GetRecordCols(int32_t tableNum, const Variant& filters, const Variant& columns, const Variant& searchMethod,
                          std::optional<Out<Variant>> result, const Variant& key);
    int32_t GetRecordsetCols(int32_t tableNum, const Variant& filters, const Variant& columns,
                             std::optional<Out<Variant>> result, const Variant& key);
    int32_t PutRecordCols(int32_t tableNum, const Variant& filters, const Variant& values, const Variant& key);
    // Several record sets written in one write transaction, a record's version compared where the
    // values name it (record_operations.h).
    int32_t PutRecords(const Variant& writes);
    Variant AddOrder(Args args);
    void FlushCache();
    int32_t IsInitialized();
    int32_t GetProcessId();
    int32_t Init(const Variant& initValues, const Variant& logManager);
    int32_t PutDocument(const std::string& seriesCode, int32_t headerTableNo, const Variant& headerCols,
                        const Variant& headerValues, int32_t lineTableNo, const Variant& lineCols,
                        const Variant& lineValues, Out<Variant> result);
    int32_t IsOk();
    int32_t DeleteRecordset(int32_t tableNum, const Variant& filters, const Variant& key);
    int32_t Quit();
    int32_t GetCompanies(Out<Variant> companies);

private:
    bool InitCFront();
    void DoneCFront();
    // 4003 or 4004 when no operation can run now.
    std::optional<int32_t> unavailable() const;
    Operation operation(const std::string& member);
    [[noreturn]] void argumentError(const Operation& op, int messageId, HRESULT code);

    CFrontApi api_;
    ConnectorLog log_;
    InitValues init_;
    bool initialized_ = false;
    bool openCompany_ = true;
    int32_t webUsersTable_ = 0;
    std::string nfVersion_;
};

}  // namespace quellon::cfgate
