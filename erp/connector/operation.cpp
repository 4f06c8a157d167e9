#include "erp/connector/operation.h"

#include "erp/connector/messages.h"
#include "erp/connector/return_codes.h"
#include "platform/rpc/call_chain.h"
#include "platform/rpc/connection.h"

namespace quellon::cfgate {

int32_t runOperation(const Operation& op, const std::function<void()>& work) {
    try {
        work();
        return RetOk;
    } catch (const CCFrontException& e) {
        op.logError(formatMessage(MsgCFrontException, e.errorCode(), e.message()));
        // An error without a code must still not read as success.
        return e.errorCode() != 0 ? e.errorCode() : static_cast<int32_t>(RetFailed);
    } catch (const ConnectorError& e) {
        op.logError(formatMessage(MsgErrorCode, e.code()));
        return e.code();
    } catch (...) {
        op.logError(formatMessage(MsgUnknownError));
        return RetFailed;
    }
}

void runCleanup(const Operation& op, const std::function<void()>& step) noexcept {
    try {
        step();
    } catch (const CCFrontException& e) {
        op.logCleanupError(formatMessage(MsgCFrontException, e.errorCode(), e.message()));
    } catch (...) {
        op.logCleanupError(formatMessage(MsgUnknownError));
    }
}

TableScope::TableScope(const Operation& op, int32_t tableNo) : op_(op), number_(tableNo) {
    table_ = op.api.openTable(tableNo);
    try {
        record_ = op.api.allocRecord(table_);
    } catch (...) {
        runCleanup(op_, [&] { op_.api.closeTable(table_); });
        throw;
    }
}

TableScope::~TableScope() {
    if (record_) runCleanup(op_, [&] { op_.api.freeRecord(record_); });
    if (table_) runCleanup(op_, [&] { op_.api.closeTable(table_); });
}

WriteTransaction::WriteTransaction(const Operation& op) : op_(op) {
    // The ERP stops waiting for its write lock after a time of its own; a caller with a bound may
    // wait longer, and the lock is asked for again while it does. A session that holds the lock and
    // is stuck is ended by its pool within the pool's bound, and its lock goes with it: the writers
    // behind it then go on within their callers' own time, each as sound as before.
    for (;;) {
        try {
            op.api.beginWriteTransaction();
            return;
        } catch (const CCFrontException& e) {
            const std::optional<std::chrono::milliseconds> left = rpc::replyTimeout();
            if (e.errorCode() != CF_ERROR_LOCK_TIMEOUT || !left || left->count() <= 0 || !rpc::callerWaits()) throw;
        }
    }
}

WriteTransaction::~WriteTransaction() {
    if (!open_) return;
    runCleanup(op_, [&] { op_.api.abortWriteTransaction(); });
    op_.logError(formatMessage(MsgTransactionAborted));
}

void WriteTransaction::commit() {
    // A write is done only while its caller waits to learn of it: one whose caller has given up
    // (its time is gone, or its pool ended) is rolled back, so that nobody is told that a write
    // failed which was done after all.
    if (!rpc::callerWaits()) {
        op_.logError("The caller no longer waits for the answer: the write is rolled back");
        throw ConnectorError(RetFailed);
    }
    op_.api.endWriteTransaction();
    open_ = false;
}

}  // namespace quellon::cfgate
