// libFuzzer target for what a web request posts to the extension: a form body
// read as a field list gives the same fields as the map the query string is
// read into (names in order, a repeated name keeping its last value), and a
// multipart body either splits into a content text and a field table or is
// refused with E_FAIL, leaving the content and the table as they were.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/htable.h"
#include "web/extension/field_list.h"
#include "web/extension/request_reader.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkFieldList(std::string_view text) {
    StringMap map;
    ReadFieldList(text, '&', '\xFF', true, map);
    FieldList list;
    list.read(text, '&', '\xFF', true);
    check(list.size() == map.size());
    size_t i = 0;
    for (const auto& [name, value] : map) {
        check(list[i].first == name && list[i].second == value);
        ++i;
    }
    check(UrlDecode(text).size() <= text.size());
}

void checkMultipart(std::string_view body) {
    auto table = quellon::make<THTable>();
    AskedTables asked;
    asked.tables.push_back(table);
    std::string content = "before";
    quellon::Variant fields = 7;
    quellon::HRESULT h = ReadMultipartBody(*table, body, content, fields, &asked);
    if (h != quellon::S_OK) {
        check(h == quellon::E_FAIL);
        check(content == "before" && fields == quellon::Variant(7));
        return;
    }
    check(fields.isObject() && fields.object() == table.get());
    check(table->count() > 0 || content.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkFieldList(text);
    checkMultipart(text);
    return 0;
}
