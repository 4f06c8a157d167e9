/*
 * Turns a message id and its arguments into log text. The formatMessage overloads fetch a
 * printf-style text through messageFormat, and those with arguments pass it to fill, where
 * snprintf does the substitution. The formats are looked up at run time, so the compiler cannot
 * match them to the arguments: the caller must pick the overload whose arguments fit the text's
 * placeholders in number, kind and order.
 */
#include "erp/connector/messages.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace quellon::cfgate {

namespace {

const std::map<int, const char*>& table() {
    // Built once, on the first call. The map orders by id, so an entry's place in this list has no
    // effect.
    static const std::map<int, const char*> texts{
        {101, "missing webusers table no. in .ini file"},
        {102, "invalid webusers table no. (0) in .ini file"},
        {103, "missing server name in .ini file"},
        {104, "missing network type in .ini file"},
        {105, "missing user name in .ini file"},
        {106, "missing user password in .ini file"},
        {107, "missing company name in .ini file"},
        {109, "connecting (server: %s, network: %s)"},
        {110, "logging (user: %s, password: %s)"},
        {111, "opening (company: %s)"},
        {112, "C/FRONT exception 0x%08X: %s"},
        {113, "unsupported type"},
        {114, "expected integer"},
        {115, "expected boolean"},
        {116, "expected date"},
        {117, "expected time"},
        {118, "expected decimal"},
        {119, "expected string"},
        {121, "parameter 'Result' is NULL"},
        {122, "parameter 'Ret' is NULL"},
        {123, "parameter 'Filters' is invalid"},
        {124, "parameter 'Columns' is invalid"},
        {125, "parameter 'SearchMethod' is NULL"},
        {126, "parameter 'SearchMethod' is invalid"},
        {127,
         "CFRONT.dll is missing, corrupted or incorrect version (0x%08X). Please install C/FRONT and copy the file "
         "into the directory %s."},
        {128, "parameter 'Key' is invalid"},
        {129, "errcode: 0x%08X"},
        {130, "parameter 'Values' is invalid"},
        {148, "parameter 'Writes' is invalid"},
        {131, "transaction aborted"},
        {132, "cannot initialize C/FRONT"},
        {133, "C/FRONT initialized (server: %s, company: %s)"},
        {134, "no matching entries in the table %d"},
        {135, "field number %d in table no %d is empty, document number cannot be assigned"},
        {136, "cannot assign new document number"},
        {137, "invalid fields numbers (for document header)"},
        {138, "invalid fields numbers (for document items)"},
        {139, "invalid header values"},
        {140, "invalid items values"},
        {141, "numbers of header fields and header values are different"},
        {142, "numbers of item fields and item values are different"},
        {143, "invalid header field"},
        {144, "invalid item field"},
        {145, "AddOrder is obsolete. Use PutDocument instead."},
        {146, "company name '%s' is unnecessary when key 'NFDontOpenCompany=1' is defined in .ini file"},
        {147, "unknown error has occurred"},
    };
    return texts;
}

// Numbers go to "%08X" as their 32-bit pattern and to "%d" as signed.
template <class... A>
std::string fill(const char* format, A... args) {
    // The first pass only measures, without the terminating zero: message 111 with "AB" gives 21,
    // so 22 bytes are reserved and the last is cut off again.
    int n = std::snprintf(nullptr, 0, format, args...);
    // Zero means an empty text and a negative result a formatting failure; both return the format
    // itself, so an unknown id yields "".
    if (n <= 0) return format;
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Narrowed to 32 bits first, so a negative code prints as eight digits: -1 becomes FFFFFFFF.
unsigned hex(int64_t v) { return static_cast<unsigned>(static_cast<uint32_t>(v)); }

}  // namespace

const char* messageFormat(int id) {
    auto it = table().find(id);
    // An empty text instead of a null pointer, because the callers pass the result straight to
    // strstr, snprintf or std::string.
    return it == table().end() ? "" : it->second;
}

// Does not go through snprintf, so a placeholder in the text would stay visible as it is.
std::string formatMessage(int id) { return messageFormat(id); }

std::string formatMessage(int id, const std::string& a) { return fill(messageFormat(id), a.c_str()); }

std::string formatMessage(int id, const std::string& a, const std::string& b) {
    return fill(messageFormat(id), a.c_str(), b.c_str());
}

std::string formatMessage(int id, int64_t a) {
    const char* f = messageFormat(id);
    // A single number may be a code or a count, and only the text tells which: 129 has %08X and
    // gets the unsigned pattern, 134 has %d and gets an int.
    if (std::strstr(f, "%08X")) return fill(f, hex(a));
    return fill(f, static_cast<int>(a));
}

std::string formatMessage(int id, int64_t a, int64_t b) {
    // The casts are needed because %d reads an int, and a 64-bit argument would not match it.
    return fill(messageFormat(id), static_cast<int>(a), static_cast<int>(b));
}

// For texts that name a code before a text, such as 112: code 5 with "x" ends in "0x00000005: x".
std::string formatMessage(int id, int64_t code, const std::string& text) {
    return fill(messageFormat(id), hex(code), text.c_str());
}

}  // namespace quellon::cfgate
