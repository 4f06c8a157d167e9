#include "demo/control/typed_text.h"

#include <algorithm>

#include "filter_parser.h"
#include "lib/string_tokenizer.h"
#include "platform/text/codepage.h"

namespace text = quellon::text;

namespace {

// Longer texts are no search a user typed; the ERP would refuse them anyway.
constexpr size_t longestFilter = 250;

// A text a box may send to the ERP at all: no longer than a filter may be, UTF-8, no control characters,
// and characters of the ERP's code page only.
bool sendable(const std::string& t) {
    return t.size() <= longestFilter && text::repairUtf8(t) == t && !holdsControlCharacter(t) && erpCodePageHolds(t);
}

}  // namespace

bool holdsControlCharacter(const std::string& t) {
    return std::any_of(t.begin(), t.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

bool erpCodePageHolds(const std::string& t) {
    if (std::all_of(t.begin(), t.end(), [](unsigned char c) { return c < 0x80; })) return true;
    try {
        const std::string& oem = text::oemCodePage();
        return text::toUtf8(text::fromUtf8(t, oem), oem) == t;
    } catch (const text::CodePageError&) {
        return false;
    }
}

bool plainRecordNumber(const std::string& number) {
    if (number.empty() || number.size() > 20 || number.find("..") != std::string::npos) return false;
    return std::all_of(number.begin(), number.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '(' || c == ')';
    });
}

std::optional<std::string> searchFilter(const std::string& typed, bool plainWordContains) {
    const std::string t = TrimSpaces(typed);
    if (t.empty()) return t;
    if (!sendable(t)) return std::nullopt;
    const quellon::erp::ParsedFilter parsed = quellon::erp::parseFilter(t);
    if (!parsed.tree || parsed.error) return std::nullopt;
    if (!plainWordContains) return t;
    // A single bare value without wildcards, read back as exactly what was typed,
    // holds no operator: wrapping it cannot change what else the filter means.
    using Node = quellon::erp::FilterNode;
    const Node& n = *parsed.tree;
    const bool plain = n.kind == Node::Kind::Compare && n.op == Node::Op::Eq && !n.ignoreCase && n.low &&
                       !n.low->wildcard && n.low->text == t;
    return plain ? "@*" + t + "*" : t;
}

std::optional<std::string> insideContains(const std::optional<std::string>& filter) {
    if (!filter || filter->empty()) return filter;
    // @* and * around it become conditions that every value meets, and the filter one more beside them.
    return "*&(" + *filter + ")&*";
}

std::optional<std::string> numberFilter(const std::string& typed) {
    const std::string t = TrimSpaces(typed);
    if (t.empty()) return t;
    if (!sendable(t)) return std::nullopt;
    // Inside apostrophes every character stands for itself; an apostrophe is written twice.
    std::string quoted = "'";
    for (char c : t) {
        quoted += c;
        if (c == '\'') quoted += c;
    }
    return quoted + "'";
}
