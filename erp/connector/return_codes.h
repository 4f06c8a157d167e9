#pragma once
// The codes that every operation leaves in its Ret (or Result) out-parameter.
// The connector pool and the module support library rely on these numbers;
// any other non-zero code is one that C/FRONT reported, passed on unchanged.
#include <cstdint>
#include <stdexcept>

namespace quellon::cfgate {

enum ReturnCode : int32_t {
    RetOk = 0,
    RetFailed = 4000,           // not a C/FRONT error: conversion, document number, anything unexpected
    RetNotOneRecord = 4001,     // PutRecordCols: the filters do not select exactly one record
    RetTypeMismatch = 4002,     // PutRecordCols: a value does not fit its field
    RetNotInitialized = 4003,   // Init did not get a C/FRONT session
    RetNotUsable = 4004,        // C/FRONT is not loaded, or has reported an error since
    RetNoDocumentNumber = 4005,  // the number series has no number left
    // A write that names a record's version (CF_VERSION_FIELD) found the record changed since
    // that version was read, or the records its filters select are not those it was given.
    RetRecordChanged = 4007
};

// A failure the connector raises itself; the operation frame turns it into its code.
class ConnectorError : public std::runtime_error {
public:
    explicit ConnectorError(int32_t code) : std::runtime_error("connector error"), code_(code) {}
    int32_t code() const noexcept { return code_; }

private:
    int32_t code_;
};

}  // namespace quellon::cfgate
