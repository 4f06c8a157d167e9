#include "web/extension/request_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/ihtable.h"
#include "platform/automation/link.h"
#include "platform/automation/factory.h"
#include "platform/rpc/call_batch.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "web/extension/extension_error.h"

using quellon::HRESULT;
using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

namespace {

bool ansiIsUtf8() {
    const std::string& page = quellon::text::ansiCodePage();
    return quellon::text::iequals(page, "UTF-8") || quellon::text::iequals(page, "UTF8");
}

// Texts of the web arrive in the ANSI code page. Whatever a client sends, the
// texts (and so the pages they end up in) stay valid UTF-8. utf8: what
// ansiIsUtf8 answers, asked once for many texts.
Variant ansiText(std::string_view bytes, bool utf8) {
    if (utf8) return Variant(quellon::text::repairUtf8(bytes));
    return Variant(quellon::text::toUtf8(bytes, quellon::text::ansiCodePage()));
}
Variant ansiText(std::string_view bytes) { return ansiText(bytes, ansiIsUtf8()); }

HRESULT fromErrno(uint32_t error) { return error ? quellon::hr(0x80070000u | (error & 0xFFFFu)) : quellon::E_FAIL; }

}  // namespace

std::string ServerVariable(ExtensionControlBlock* ecb, const char* name) {
    uint32_t size = 0;
    if (ecb->GetServerVariable(ecb->connId, name, nullptr, &size)) return {};
    if (ecb->lastError != HSE_ERROR_INSUFFICIENT_BUFFER && ecb->lastError != HSE_ERROR_MORE_DATA) return {};
    // Read into the text itself, which ends at the first zero byte as before.
    std::string value(size, '\0');
    uint32_t got = size;
    if (!ecb->GetServerVariable(ecb->connId, name, value.data(), &got)) return {};
    value.resize(std::strlen(value.c_str()));
    return value;
}

RequestData ReadRequest(ExtensionControlBlock* ecb) {
    RequestData d;
    d.body.assign(reinterpret_cast<const char*>(ecb->data), ecb->availableBytes);
    // Read straight into the body: the host hands large bodies over in many small pieces.
    size_t have = d.body.size();
    if (have < ecb->totalBytes) d.body.resize(ecb->totalBytes);
    while (have < ecb->totalBytes) {
        uint32_t got = static_cast<uint32_t>(ecb->totalBytes - have);
        if (!ecb->ReadClient(ecb->connId, d.body.data() + have, &got)) throw PlainError(fromErrno(ecb->lastError));
        if (got == 0) throw PlainError(quellon::E_FAIL);
        have += std::min<size_t>(got, ecb->totalBytes - have);
    }

    SafeArray a = SafeArray::vector(0, 28);
    const bool utf8 = ansiIsUtf8();
    a.at(1) = ansiText(ServerVariable(ecb, "HTTP_CONTENT_ENCODING"), utf8);
    a.at(5) = ansiText(ServerVariable(ecb, "HTTP_CONTENT_VERSION"), utf8);
    std::string cookie = ServerVariable(ecb, "HTTP_COOKIE");
    a.at(6) = ansiText(cookie, utf8);
    ReadFieldList(cookie, ';', ' ', false, d.cookies);
    a.at(8) = ansiText(ecb->method ? ecb->method : "", utf8);
    a.at(9) = 0;
    a.at(10) = ansiText(ecb->pathInfo ? ecb->pathInfo : "", utf8);
    std::string query = ecb->queryString ? ecb->queryString : "";
    a.at(11) = ansiText(query, utf8);
    ReadFieldList(query, '&', '\xFF', true, d.query);
    static const char* const vars[] = {"HTTP_ACCEPT", "HTTP_AUTHORIZATION", "HTTP_CACHE_CONTROL", "HTTP_CONNECTION"};
    for (int i = 0; i < 4; ++i) a.at(13 + i) = ansiText(ServerVariable(ecb, vars[i]), utf8);
    a.at(17) = 0;
    a.at(18) = ansiText(ServerVariable(ecb, "HTTP_REFERER"), utf8);
    a.at(19) = ansiText(ServerVariable(ecb, "HTTP_FROM"), utf8);
    a.at(20) = ansiText(ServerVariable(ecb, "HTTP_HOST"), utf8);
    a.at(21) = ansiText(ecb->pathTranslated ? ecb->pathTranslated : "", utf8);
    a.at(22) = ansiText(ServerVariable(ecb, "SERVER_PROTOCOL"), utf8);
    a.at(23) = ansiText(ServerVariable(ecb, "REMOTE_ADDR"), utf8);
    a.at(24) = ansiText(ServerVariable(ecb, "REMOTE_HOST"), utf8);
    a.at(25) = static_cast<int32_t>(std::strtol(ServerVariable(ecb, "SERVER_PORT").c_str(), nullptr, 10));
    a.at(26) = ansiText(ServerVariable(ecb, "HTTP_TITLE"), utf8);
    a.at(27) = ansiText(ServerVariable(ecb, "URL"), utf8);
    a.at(28) = ansiText(ServerVariable(ecb, "HTTP_USER_AGENT"), utf8);
    d.request = Variant(std::move(a));
    return d;
}

namespace {

// One part of a multipart/form-data body: its name, its content type ("text/plain" when it
// names none) and its data, as views of the body.
struct MultipartPart {
    std::string_view name, type, data;
};

// Calls part(MultipartPart) for each part in order, until the closing delimiter; false when the
// body breaks off before it (no boundary line, header end, line end or delimiter where one must be).
template <class Part>
bool forEachMultipartPart(std::string_view body, Part part) {
    const size_t firstEnd = body.find("\r\n");
    if (firstEnd == std::string_view::npos) return false;
    const std::string delimiter = "\r\n" + std::string(body.substr(0, firstEnd));
    size_t pos = firstEnd + 2;  // right after the boundary line
    while (body.substr(pos, 4) != "--\r\n") {
        const size_t headerEnd = body.find("\r\n\r\n", pos);
        if (headerEnd == std::string_view::npos) return false;
        const std::string_view header = body.substr(pos, headerEnd - pos);
        std::string_view name;
        const size_t nameAt = header.find("name=\"");
        size_t dataSearch = pos;
        if (nameAt != std::string_view::npos) {
            const size_t close = header.find('"', nameAt + 6);
            name = header.substr(nameAt + 6, close == std::string_view::npos ? std::string_view::npos : close - nameAt - 6);
            dataSearch = pos + nameAt;
        }
        std::string_view type = "text/plain";
        const size_t ctAt = header.find("Content-Type: ", nameAt == std::string_view::npos ? 0 : nameAt);
        if (ctAt != std::string_view::npos) {
            const size_t lineEnd = body.find("\r\n", pos + ctAt);
            if (lineEnd == std::string_view::npos) return false;
            const std::string_view value = body.substr(pos + ctAt + 14, lineEnd - (pos + ctAt + 14));
            type = value.substr(0, value.find(','));
            dataSearch = pos + ctAt + 14;
        }
        size_t dataStart = body.find("\r\n\r\n", dataSearch);
        if (dataStart == std::string_view::npos) return false;
        dataStart += 4;
        const size_t dataEnd = body.find(delimiter, dataStart);
        if (dataEnd == std::string_view::npos) return false;
        part(MultipartPart{name, type, body.substr(dataStart, dataEnd - dataStart)});
        pos = dataEnd + delimiter.size();
    }
    return true;
}

// Only the text parts are fields: a file part is handed over as bytes, bounded by the host's
// limit on the whole body.
bool multipartTextLonger(std::string_view body, size_t limit) {
    bool longer = false;
    forEachMultipartPart(body, [&](const MultipartPart& p) { longer = longer || (p.type == "text/plain" && p.data.size() > limit); });
    return longer;
}

}  // namespace

bool PostedFieldLonger(std::string_view contentType, std::string_view body, size_t limit) {
    if (body.size() <= limit) return false;
    if (contentType.find("multipart/form-data") != std::string_view::npos) return multipartTextLonger(body, limit);
    return AnyFieldLonger(body, '&', '\xFF', true, limit);
}

Ref<quellon::Object> SessionCreateObject(quellon::Object& session, const std::string& progId) {
    try {
        return session.call("CreateObject", {progId}).toObject();
    } catch (const quellon::AutomationError& e) {
        // A server that does not answer would not answer the next call either.
        if (e.code() == quellon::RPC_E_TIMEOUT) throw;
        return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

Ref<quellon::Object> AskedObject(const quellon::rpc::BatchReply& reply) {
    if (reply.error) {
        if (reply.error->code() == quellon::RPC_E_TIMEOUT) throw *reply.error;
        return nullptr;
    }
    try {
        return reply.result.toObject();
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::vector<Ref<quellon::Object>> SessionCreateObjects(quellon::Object& session, const std::string& progId, size_t count) {
    std::vector<Ref<quellon::Object>> objects(count);
    std::vector<std::vector<Variant>> argLists(count, std::vector<Variant>{Variant(progId)});
    std::vector<quellon::rpc::BatchReply> replies;
    try {
        replies = quellon::rpc::callEach(session, "CreateObject", argLists);
    } catch (const quellon::AutomationError& e) {
        if (e.code() == quellon::RPC_E_TIMEOUT) throw;
        return objects;
    } catch (const std::exception&) {
        return objects;
    }
    for (size_t i = 0; i < count; ++i) objects[i] = AskedObject(replies[i]);
    return objects;
}

namespace {

// A table from the session (or made here) holding the fields, added in their
// order; fields: pairs of texts.
template <class Fields>
HRESULT makeTable(quellon::Object& session, const Fields& fields, Variant& table, AskedTables* asked) {
    Ref<quellon::Object> t = asked && asked->next < asked->tables.size() ? std::move(asked->tables[asked->next++])
                                                                         : SessionCreateObject(session, "QApLib.HTable");
    try {
        if (!t) t = quellon::createObject("QApLib.HTable");
        if (fields.empty()) {
            table = Variant(std::move(t));
            return quellon::S_OK;
        }
        const bool utf8 = ansiIsUtf8();
        const Variant held(t);
        const quellon::Link<IHTable> table(held);
        const quellon::Link<ITableBulk> bulk(held);
        // Room made once, since a body may bring half a million fields.
        size_t keyBytes = 0;
        for (const auto& field : fields) keyBytes += field.first.size();
        bulk->reserve(fields.size(), keyBytes);
        // The index place of a key a few fields ahead is fetched while
        // this one is added.
        constexpr size_t ahead = 8;
        auto next = fields.begin();
        for (size_t i = 0; i < ahead && next != fields.end(); ++i, ++next) bulk->prefetch(next->first);
        for (const auto& [k, v] : fields) {
            if (next != fields.end()) bulk->prefetch((next++)->first);
            table->add(ansiText(k, utf8).text(), ansiText(v, utf8));
        }
    } catch (const quellon::AutomationError& e) {
        return e.code();
    }
    table = Variant(t);
    return quellon::S_OK;
}

}  // namespace

HRESULT MakeRequestTable(quellon::Object& session, const StringMap& map, Variant& table, AskedTables* asked) {
    return makeTable(session, map, table, asked);
}

HRESULT MakeRequestTable(quellon::Object& session, const FieldList& fields, Variant& table, AskedTables* asked) {
    return makeTable(session, fields, table, asked);
}

HRESULT ReadMultipartBody(quellon::Object& session, std::string_view body, std::string& content, Variant& fields,
                          AskedTables* asked) {
    Variant table;
    if (HRESULT h = MakeRequestTable(session, StringMap{}, table, asked); quellon::failed(h) || !table.isObject()) return quellon::E_FAIL;
    quellon::Object& t = *table.object();

    std::vector<std::string> pieces;
    try {
        const bool complete = forEachMultipartPart(body, [&](const MultipartPart& p) {
            const std::string name(p.name);
            if (p.type == "text/plain") {
                t.call("add", {ansiText(name), ansiText(p.data)});
                pieces.push_back(name + "=" + std::string(p.data));
            } else {
                const std::string type(p.type);
                t.call("add", {ansiText(name), Variant(quellon::Bytes(p.data.begin(), p.data.end()))});
                t.call("add", {ansiText(name + ".Content-Type"), ansiText(type)});
                pieces.push_back(name + ".Content-Type=" + type);
            }
        });
        if (!complete) return quellon::E_FAIL;
    } catch (const quellon::AutomationError& e) {
        return e.code();
    }
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) joined += '&';
        joined += pieces[i];
    }
    content = ansiText(joined).toText();
    fields = table;
    return quellon::S_OK;
}

void ReadContentFields(quellon::Object& session, ExtensionControlBlock* ecb, RequestData& data, AskedTables* askedAhead) {
    // The body's, the cookies' and the query's tables, in the order they are
    // filled, asked for in one exchange: the tables come by value, so the
    // session sees the same calls in the same order as one request at a time.
    AskedTables asked = askedAhead ? std::move(*askedAhead) : AskedTables{SessionCreateObjects(session, "QApLib.HTable", 3)};
    SafeArray& a = data.request.mutableArray();
    std::string contentType = ServerVariable(ecb, "CONTENT_TYPE");
    const bool utf8 = ansiIsUtf8();
    if (contentType.find("multipart/form-data") == std::string::npos) {
        // A zero byte ends the text, except in UTF-8, where it becomes U+FFFD
        // like any other byte that no text may hold.
        a.at(0) = ansiText(utf8 ? std::string_view(data.body) : std::string_view(data.body.c_str()), utf8);
        FieldList fields;
        fields.read(data.body, '&', '\xFF', true);
        Variant table;
        if (HRESULT h = MakeRequestTable(session, fields, table, &asked); quellon::failed(h)) throw PlainError(h);
        a.at(2) = table;
        a.at(3) = static_cast<int32_t>(data.body.size());
        a.at(4) = ansiText(contentType, utf8);
    } else {
        std::string content;
        Variant table;
        if (HRESULT h = ReadMultipartBody(session, data.body, content, table, &asked); quellon::failed(h)) throw PlainError(h);
        a.at(0) = content;
        a.at(2) = table;
        a.at(3) = static_cast<int32_t>(quellon::text::charCount(content));
        a.at(4) = "text/plain";
    }
    Variant cookies, query;
    if (HRESULT h = MakeRequestTable(session, data.cookies, cookies, &asked); quellon::failed(h)) throw PlainError(h);
    if (HRESULT h = MakeRequestTable(session, data.query, query, &asked); quellon::failed(h)) throw PlainError(h);
    a.at(7) = cookies;
    a.at(12) = query;
}
