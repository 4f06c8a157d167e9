#pragma once
// Failures of the ERP store. Each carries the number that the C library hands
// to its error callback and the text that its message callback shows.
//
// The numbers are laid out as the real client library lays out its own: the
// group in the high 16 bits, the error's own number in the low 16. Callers tell
// a library error from their own smaller codes by that size alone (the
// connector pool checks its connectors at once after a code above 0xFFFF), so
// no number may ever fit in 16 bits. The numbers are part of the library's
// interface: the README lists them, and a number once given is never reused.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quellon::erp {

constexpr int32_t errorNumber(int32_t group, int32_t own) { return group << 16 | own; }

// Groups: 10 connection, 11 objects, 12 filters, 13 records, 14 transactions,
// 15 values, 19 other. The own number is the group followed by two digits.
enum class ErrorCode : int32_t {
    UnknownServer = errorNumber(10, 1001),
    NotConnected = errorNumber(10, 1002),
    LoginRefused = errorNumber(10, 1003),
    NotLoggedIn = errorNumber(10, 1004),
    UnknownCompany = errorNumber(10, 1005),
    NoCompany = errorNumber(10, 1006),
    AlreadyConnected = errorNumber(10, 1007),
    UnknownTable = errorNumber(11, 1101),
    UnknownField = errorNumber(11, 1102),
    InvalidHandle = errorNumber(11, 1103),
    FieldNotAllowed = errorNumber(11, 1104),
    BadFilter = errorNumber(12, 1201),
    RecordNotFound = errorNumber(13, 1301),
    DuplicateRecord = errorNumber(13, 1302),
    RecordChanged = errorNumber(13, 1303),
    WriteOutsideTransaction = errorNumber(14, 1401),
    TransactionActive = errorNumber(14, 1402),
    NoTransaction = errorNumber(14, 1403),
    LockTimeout = errorNumber(14, 1404),
    TypeMismatch = errorNumber(15, 1501),
    ValueTooLong = errorNumber(15, 1502),
    BadValue = errorNumber(15, 1503),
    BufferTooSmall = errorNumber(15, 1504),
    Overflow = errorNumber(15, 1505),
    Unsupported = errorNumber(19, 1901),
    Storage = errorNumber(19, 1902),
    BadSchema = errorNumber(19, 1903),
};

// Every code, for those who check the list as a whole.
inline constexpr ErrorCode allErrorCodes[] = {
    ErrorCode::UnknownServer,  ErrorCode::NotConnected,   ErrorCode::LoginRefused,
    ErrorCode::NotLoggedIn,    ErrorCode::UnknownCompany, ErrorCode::NoCompany,
    ErrorCode::AlreadyConnected, ErrorCode::UnknownTable, ErrorCode::UnknownField,
    ErrorCode::InvalidHandle,  ErrorCode::FieldNotAllowed, ErrorCode::BadFilter,
    ErrorCode::RecordNotFound, ErrorCode::DuplicateRecord, ErrorCode::RecordChanged,
    ErrorCode::WriteOutsideTransaction, ErrorCode::TransactionActive, ErrorCode::NoTransaction,
    ErrorCode::LockTimeout,    ErrorCode::TypeMismatch,   ErrorCode::ValueTooLong,
    ErrorCode::BadValue,       ErrorCode::BufferTooSmall, ErrorCode::Overflow,
    ErrorCode::Unsupported,    ErrorCode::Storage,        ErrorCode::BadSchema,
};

class ErpError : public std::runtime_error {
public:
    ErpError(ErrorCode code, const std::string& text) : std::runtime_error(text), code_(code) {}
    ErrorCode code() const { return code_; }
    int32_t number() const { return static_cast<int32_t>(code_); }
    // The message callback's first code.
    int32_t group() const { return number() >> 16; }

private:
    ErrorCode code_;
};

}  // namespace quellon::erp
