// libFuzzer target for the cookie header and the SID the extension finds in a
// request: the first line of the input is the cookie header, the rest the
// query string. The cookies read as a field list match the map; the SID is
// the query's value of that name (without regard to case) and else the cookie
// of exactly that name; no cookie name or value holds the separator or a line
// break unless it came quoted.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/casefold.h"
#include "web/extension/field_list.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    size_t nl = in.find('\n');
    std::string_view cookie = in.substr(0, nl);
    std::string_view query = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);

    StringMap cookies, queryMap;
    ReadFieldList(cookie, ';', ' ', false, cookies);
    ReadFieldList(query, '&', '\xFF', true, queryMap);
    FieldList list;
    list.read(cookie, ';', ' ', false);
    check(list.size() == cookies.size());
    size_t i = 0;
    for (const auto& [name, value] : cookies) {
        check(list[i].first == name && list[i].second == value);
        // Unquoted, a field ends at the separator; the name ends at the first '='.
        if (cookie.find('"') == std::string_view::npos) {
            check(name.empty() || name.front() != ' ');
            check(name.find_first_of(";=\r\n") == std::string::npos);
            check(value.find_first_of(";\r\n") == std::string::npos);
        }
        ++i;
    }

    std::string sid = FindRequestValue("SID", queryMap, cookies);
    std::string expected;
    bool inQuery = false;
    for (const auto& [k, v] : queryMap) {
        if (quellon::text::iequals(k, "SID")) {
            expected = v;
            inQuery = true;
            break;
        }
    }
    if (!inQuery) {
        auto it = cookies.find("SID");
        if (it != cookies.end()) expected = it->second;
    }
    check(sid == expected);
    return 0;
}
