// libFuzzer target for the filters the modules build from a page's text. A
// key set ("key,key,…") becomes a filter that selects exactly its keys: the
// ERP's parser reads it as one plain literal per non-blank key, none of them a
// wildcard, a range or an operator, whatever the keys hold; it is the filter
// of the decoded key set. One value as a filter is one literal of that value.
// A filter description ("field:values;…") gives pairs of a field and a
// filter, or nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "modules/support/cmlibrary.h"
#include "outside/erp/store/filter_parser.h"
#include "platform/text/casefold.h"

using namespace quellon;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool isLiteral(const erp::FilterNode& n, std::string_view text) {
    return n.kind == erp::FilterNode::Kind::Compare && n.op == erp::FilterNode::Op::Eq && !n.ignoreCase && n.low &&
           !n.low->wildcard && n.low->text == text;
}

std::vector<std::string> piecesOf(std::string_view keySet) {
    std::vector<std::string> keys;
    std::string_view list = text::trimSpaces(keySet);
    size_t pos = 0;
    while (pos < list.size()) {
        size_t comma = list.find(',', pos);
        std::string_view piece = text::trimSpaces(list.substr(pos, comma == std::string_view::npos ? comma : comma - pos));
        if (!piece.empty()) keys.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return keys;
}

void checkKeySet(modules::CMLibrary& lib, std::string_view keySet) {
    std::string filter = lib.KeySetFilter(keySet);
    check(filter == lib.CreateFilter(lib.DecodeKeySet(keySet)));
    std::vector<std::string> keys = piecesOf(keySet);
    if (filter.empty()) return;  // refused (and logged), or no key
    erp::ParsedFilter p = erp::parseFilter(filter);
    check(p.tree.has_value());
    if (keys.size() == 1) {
        check(isLiteral(*p.tree, keys[0]));
    } else {
        check(p.tree->kind == erp::FilterNode::Kind::Or && p.tree->children.size() == keys.size());
        for (size_t i = 0; i < keys.size(); ++i) check(isLiteral(p.tree->children[i], keys[i]));
    }
}

void checkValue(modules::CMLibrary& lib, std::string_view value) {
    std::string filter = lib.AsFilter(Variant(std::string(value)));
    erp::ParsedFilter p = erp::parseFilter(filter);
    check(p.tree.has_value() && isLiteral(*p.tree, value));
}

void checkDescription(modules::CMLibrary& lib, std::string_view description) {
    Variant pairs = lib.CreateFilterFromString(description);
    if (pairs.isEmpty()) return;
    const SafeArray& a = pairs.array();
    for (int32_t i = a.lbound(1); i <= a.ubound(1); ++i) {
        const SafeArray& pair = a.at(i).array();
        check(pair.size() == 2 && pair.at(pair.lbound(1) + 1).isText());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static modules::CMLibrary lib{"Fuzz"};
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkKeySet(lib, text);
    if (!text::trimSpaces(text).empty() && text.find_first_of(",\r\n") == std::string_view::npos) checkValue(lib, text);
    checkDescription(lib, text);
    return 0;
}
