#pragma once
// Turns one request of the web host into the 29-element request array, the
// query and cookie maps, and (once the session is known) the field tables.
#include <string>
#include <vector>

#include "outside/webhost/extension_api.h"
#include "platform/automation/variant.h"
#include "platform/rpc/call_batch.h"
#include "web/extension/field_list.h"

struct RequestData {
    std::string body;  // the whole body as it came
    quellon::Variant request;  // the request array
    StringMap query, cookies;
};

// A server variable, "" when the host has none.
std::string ServerVariable(ExtensionControlBlock* ecb, const char* name);

// Reads the body and fills what needs no session. Raises PlainError.
RequestData ReadRequest(ExtensionControlBlock* ecb);
// Whether a field of the body, as ReadContentFields reads it, is longer than
// limit bytes: a name or (decoded) value of a form, or the content of a
// multipart body's text part. A file part is no field: its bytes go to the
// application whatever their size.
bool PostedFieldLonger(std::string_view contentType, std::string_view body, size_t limit);
// Tables that the session handed out ahead, taken in order by MakeRequestTable
// (which asks the session itself once they are used up).
struct AskedTables {
    std::vector<quellon::Ref<quellon::Object>> tables;
    size_t next = 0;
};

// Fills the body elements and the three field tables, made through the
// session: those it gave ahead (in the order the tables are filled: body,
// cookies, query), else asked for now.
void ReadContentFields(quellon::Object& session, ExtensionControlBlock* ecb, RequestData& data,
                       AskedTables* askedAhead = nullptr);
// Splits a multipart/form-data body: the content text and the field table.
quellon::HRESULT ReadMultipartBody(quellon::Object& session, std::string_view body, std::string& content,
                                   quellon::Variant& fields, AskedTables* asked = nullptr);
quellon::HRESULT MakeRequestTable(quellon::Object& session, const StringMap& map, quellon::Variant& table,
                                  AskedTables* asked = nullptr);
quellon::HRESULT MakeRequestTable(quellon::Object& session, const FieldList& fields, quellon::Variant& table,
                                  AskedTables* asked = nullptr);
quellon::Ref<quellon::Object> SessionCreateObject(quellon::Object& session, const std::string& progId);
// What a batched CreateObject gave; null when it failed, except that a
// server that does not answer throws (it would not answer the next call either).
quellon::Ref<quellon::Object> AskedObject(const quellon::rpc::BatchReply& reply);
// SessionCreateObject count times, as one exchange with the session's process.
std::vector<quellon::Ref<quellon::Object>> SessionCreateObjects(quellon::Object& session, const std::string& progId,
                                                                size_t count);
