#pragma once
// The connector's log texts, by the ids its log lines have always used, so
// that operators can match a line to its cause.
#include <cstdint>
#include <string>

namespace quellon::cfgate {

enum MessageId : int {
    MsgMissingWebUsers = 101,
    MsgInvalidWebUsers = 102,
    MsgMissingServer = 103,
    MsgMissingNetwork = 104,
    MsgMissingUser = 105,
    MsgMissingPassword = 106,
    MsgMissingCompany = 107,
    MsgConnecting = 109,
    MsgLoggingIn = 110,
    MsgOpeningCompany = 111,
    MsgCFrontException = 112,
    MsgUnsupportedType = 113,
    MsgExpectedInteger = 114,
    MsgExpectedBoolean = 115,
    MsgExpectedDate = 116,
    MsgExpectedTime = 117,
    MsgExpectedDecimal = 118,
    MsgExpectedString = 119,
    MsgResultNull = 121,
    MsgRetNull = 122,
    MsgFiltersInvalid = 123,
    MsgColumnsInvalid = 124,
    MsgSearchMethodNull = 125,
    MsgSearchMethodInvalid = 126,
    MsgLibraryMissing = 127,
    MsgKeyInvalid = 128,
    MsgErrorCode = 129,
    MsgValuesInvalid = 130,
    MsgTransactionAborted = 131,
    MsgCannotInitialize = 132,
    MsgInitialized = 133,
    MsgNoEntriesInTable = 134,
    MsgNumberFieldEmpty = 135,
    MsgCannotAssignNumber = 136,
    MsgHeaderFieldsInvalid = 137,
    MsgLineFieldsInvalid = 138,
    MsgHeaderValuesInvalid = 139,
    MsgLineValuesInvalid = 140,
    MsgHeaderCountMismatch = 141,
    MsgLineCountMismatch = 142,
    MsgHeaderFieldRefused = 143,
    MsgLineFieldRefused = 144,
    MsgAddOrderObsolete = 145,
    MsgCompanyUnnecessary = 146,
    MsgUnknownError = 147,
    MsgWritesInvalid = 148
};

// The printf-style text of an id ("" for an id the table lacks).
const char* messageFormat(int id);

// The text of an id with its arguments filled in; texts go in as %s, numbers as %d or %08X.
std::string formatMessage(int id);
std::string formatMessage(int id, const std::string& a);
std::string formatMessage(int id, const std::string& a, const std::string& b);
std::string formatMessage(int id, int64_t a);
std::string formatMessage(int id, int64_t a, int64_t b);
std::string formatMessage(int id, int64_t code, const std::string& text);

}  // namespace quellon::cfgate
