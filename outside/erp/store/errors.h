#pragma once
// Failures of the ERP store. Each carries the number that the C library hands
// to its error callback and the text that its message callback shows.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quellon::erp {

enum class ErrorCode : int32_t {
    UnknownServer = 1001,
    NotConnected = 1002,
    LoginRefused = 1003,
    NotLoggedIn = 1004,
    UnknownCompany = 1005,
    NoCompany = 1006,
    AlreadyConnected = 1007,
    UnknownTable = 1101,
    UnknownField = 1102,
    InvalidHandle = 1103,
    FieldNotAllowed = 1104,
    BadFilter = 1201,
    RecordNotFound = 1301,
    DuplicateRecord = 1302,
    RecordChanged = 1303,
    WriteOutsideTransaction = 1401,
    TransactionActive = 1402,
    NoTransaction = 1403,
    LockTimeout = 1404,
    TypeMismatch = 1501,
    ValueTooLong = 1502,
    BadValue = 1503,
    BufferTooSmall = 1504,
    Overflow = 1505,
    Unsupported = 1901,
    Storage = 1902,
    BadSchema = 1903,
};

class ErpError : public std::runtime_error {
public:
    ErpError(ErrorCode code, const std::string& text) : std::runtime_error(text), code_(code) {}
    ErrorCode code() const { return code_; }
    int32_t number() const { return static_cast<int32_t>(code_); }
    // The hundreds group (10 connection, 11 objects, 12 filters, 13 records,
    // 14 transactions, 15 values, 19 other) serves as the message's first code.
    int32_t group() const { return number() / 100; }

private:
    ErrorCode code_;
};

}  // namespace quellon::erp
