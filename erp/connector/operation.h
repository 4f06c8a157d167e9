#pragma once
// The frame that every record and document operation runs in: the operation's
// log source, the mapping of failures to return codes, and the clean-up of
// what it opened, whose failures are only logged.
#include <cstdint>
#include <functional>
#include <string>

#include "erp/connector/cfront_binding.h"
#include "erp/connector/connector_log.h"

namespace quellon::cfgate {

struct Operation {
    CFrontApi& api;
    const ConnectorLog& log;
    std::string source;  // "CCFGateway::" and the member's name

    void logError(const std::string& text) const { log.write(LogError, source, text); }
    void logCleanupError(const std::string& text) const { log.write(LogError, source + ".2", text); }
};

// Runs the work and answers its return code: 0; a C/FRONT error's own code
// (logged as 112); the connector's own code (logged as 129); 4000 for
// anything else (logged as 147).
int32_t runOperation(const Operation& op, const std::function<void()>& work);

// Runs a clean-up step; a failure is logged with the ".2" source and goes no further.
void runCleanup(const Operation& op, const std::function<void()>& step) noexcept;

// An open table with one record buffer, closed again when the scope ends.
class TableScope {
public:
    TableScope(const Operation& op, int32_t tableNo);
    ~TableScope();
    TableScope(const TableScope&) = delete;
    TableScope& operator=(const TableScope&) = delete;

    HTABLE table() const { return table_; }
    HREC record() const { return record_; }
    int32_t number() const { return number_; }

private:
    const Operation& op_;
    int32_t number_;
    HTABLE table_ = nullptr;
    HREC record_ = nullptr;
};

// A write transaction that is rolled back (and logged as 131) unless committed. It commits only
// while the caller of the call being served still waits for the answer.
class WriteTransaction {
public:
    explicit WriteTransaction(const Operation& op);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit();

private:
    const Operation& op_;
    bool open_ = true;
};

}  // namespace quellon::cfgate
