// Filter expressions, filter arrays, key definitions and key sets.
#include <algorithm>
#include <array>
#include <vector>

#include "lib/ihtable.h"
#include "modules/support/cmlibrary.h"
#include "modules/support/value_text.h"
#include "platform/automation/early_face.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

constexpr std::string_view CommaMarker = "\u00A4";  // a comma inside a key while the key set is text

// The bytes that make a value an operator wherever they stand ('.' only as "..").
constexpr std::array<bool, 256> syntaxBytes = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'|', '&', '(', ')', '<', '>', '=', '*', '?', '@'}) t[c] = true;
    return t;
}();

// A key must never change what a filter selects: a value that the ERP would
// read as an operator, or as the start of a quoted literal, travels quoted.
bool holdsFilterSyntax(std::string_view s) {
    if (!s.empty() && s.front() == '\'') return true;
    // One pass over the key: every key of a page's filter is checked.
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (syntaxBytes[c] || (c == '.' && i + 1 < s.size() && s[i + 1] == '.')) return true;
    }
    return false;
}

void appendLiteral(std::string& out, std::string_view s) {
    if (!holdsFilterSyntax(s)) {
        out += s;
        return;
    }
    out += '\'';
    for (char c : s) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
}

std::string asLiteral(std::string_view s) {
    std::string literal;
    appendLiteral(literal, s);
    return literal;
}

// A filter description is written in the filter syntax already; only a value
// with a parenthesis is put in apostrophes, as the lookup pages expect.
void appendDescribedValue(std::string& out, std::string_view s) {
    const bool quoted = s.find_first_of("()") != std::string_view::npos;
    if (quoted) out += '\'';
    out += s;
    if (quoted) out += '\'';
}

// Adds an alternative to those joined by "|"; a blank value adds no separator of its own.
template <class Append>
void addAlternative(std::string& joined, std::string_view value, Append append) {
    if (!joined.empty() && !text::trimSpaces(value).empty()) joined += '|';
    append(joined, value);
}

// Calls take(piece) for the pieces between ",", each trimmed; a "," at the very end adds no piece.
template <class Take>
void forEachListPiece(std::string_view list, Take take) {
    requireShortText(list);
    size_t pos = 0;
    for (;;) {
        size_t comma = list.find(',', pos);
        if (pos < list.size())
            take(text::trimSpaces(list.substr(pos, comma == std::string_view::npos ? comma : comma - pos)));
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
}

// How many pieces forEachListPiece finds at most: room is made for them once.
size_t listPieces(std::string_view list) { return static_cast<size_t>(std::count(list.begin(), list.end(), ',')) + 1; }

}  // namespace

std::string CMLibrary::AsFilter(const Variant& value) {
    return guarded("AsFilter", 2, std::string("''"), [&] {
        std::string filter = asLiteral(textOf(value));
        return filter.empty() ? std::string("''") : filter;
    });
}

std::string CMLibrary::CreateFilter(const Variant& values) {
    if (values.deref().isEmpty()) return {};
    return guarded("CreateFilter", 2, std::string(), [&] {
        const SafeArray& a = arrayArgument(values);
        std::string joined;
        // A page's keys are texts: they are read in place, other values converted.
        std::string converted;
        for (int32_t i = a.lbound(1); i <= a.ubound(1); ++i) {
            const Variant& v = a.at(i).deref();
            std::string_view value = v.isText() ? std::string_view(v.text()) : std::string_view(converted = textOf(v));
            addAlternative(joined, value, appendLiteral);
        }
        return joined;
    });
}

Variant CMLibrary::CreateFilterFromString(std::string_view description) {
    std::string_view d = text::trimSpaces(description);
    if (d.empty()) return {};
    return guarded("CreateFilterFromString", 2, Variant(), [&] {
        std::vector<Variant> pairs;
        // The last character alone is never read as a term of its own.
        size_t pos = 0;
        while (pos + 1 < d.size()) {
            size_t semi = d.find(';', pos);
            bool last = semi == std::string_view::npos;
            std::string_view term = last ? d.substr(pos) : d.substr(pos, semi - pos);
            pos = last ? d.size() : semi + 1;
            size_t colon = term.find(':');
            if (colon == std::string_view::npos) {
                if (last) break;
                continue;
            }
            int32_t field = Variant(numericValue(term.substr(0, colon))).toI4();
            std::string joined;
            std::string_view rest = term.substr(colon + 1);
            for (size_t from = 0; !rest.empty();) {
                size_t comma = rest.find(',', from);
                addAlternative(joined, rest.substr(from, comma == std::string_view::npos ? comma : comma - from),
                               appendDescribedValue);
                if (comma == std::string_view::npos) break;
                from = comma + 1;
            }
            pairs.push_back(makeArray({field, std::move(joined)}));
        }
        return pairs.empty() ? Variant() : makeArray(std::move(pairs));
    });
}

Variant CMLibrary::DecodeKey(std::string_view fieldList) {
    if (text::trimSpaces(fieldList).empty()) return {};
    return guarded("DecodeKey", 2, Variant(), [&] {
        std::string_view list = text::trimSpaces(fieldList);
        std::vector<Variant> fields;
        fields.reserve(listPieces(list));
        forEachListPiece(list, [&](std::string_view piece) { fields.emplace_back(numericValue(piece)); });
        return makeArray(std::move(fields));
    });
}

Variant CMLibrary::DecodeKeySet(std::string_view keySet) {
    if (text::trimSpaces(keySet).empty()) return {};
    return guarded("DecodeKeySet", 2, Variant(), [&] {
        std::string_view list = text::trimSpaces(keySet);
        std::vector<Variant> keys;
        keys.reserve(listPieces(list));
        forEachListPiece(list, [&](std::string_view piece) { keys.emplace_back(std::string(piece)); });
        return makeArray(std::move(keys));
    });
}

// Read at every page: one pass over the text, without an array of the keys between.
std::string CMLibrary::KeySetFilter(std::string_view keySet) {
    if (text::trimSpaces(keySet).empty()) return {};
    return guarded("DecodeKeySet", 2, std::string(), [&] {
        std::string_view list = text::trimSpaces(keySet);
        std::string joined;
        joined.reserve(list.size() + list.size() / 8 + 2);
        forEachListPiece(list, [&](std::string_view piece) { addAlternative(joined, piece, appendLiteral); });
        return joined;
    });
}

Variant CMLibrary::GetKey(std::string_view name) {
    if (text::trimSpaces(name).empty()) return {};
    return guarded("GetKey", 2, Variant(), [&] {
        if (text::toUpper(GetVal("Keys")) != "USE") return Variant();
        Variant value = initValue(name);
        if (isBlankValue(value)) {
            WriteLog("CMLibrary", "GetKey", 2, "Key '" + std::string(name) + "' is not set");
            return Variant();
        }
        return DecodeKey(textOf(value));
    });
}

Variant CMLibrary::MakeKeySet(const Variant& resultSet) {
    if (resultSet.deref().isEmpty()) return {};
    return guarded("MakeKeySet", 2, Variant(), [&] {
        const SafeArray& rows = arrayArgument(resultSet);
        SafeArray keys = SafeArray::vector(rows.lbound(1), rows.ubound(1));
        for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) keys.at(r) = rows.at(r, 0);
        return Variant(std::move(keys));
    });
}

Variant CMLibrary::KeysetCommas(const Variant& values, bool toMarker) {
    if (values.deref().isEmpty()) return {};
    return guarded("KeysetCommas", 2, Variant(), [&] {
        SafeArray converted = arrayArgument(values);
        std::string_view from = toMarker ? std::string_view(",") : CommaMarker;
        std::string_view to = toMarker ? CommaMarker : std::string_view(",");
        for (Variant& element : converted.elements())
            if (element.isText()) element = ReplaceStr(element.text(), from, to);
        return Variant(std::move(converted));
    });
}

std::string CMLibrary::ReplaceStr(std::string_view text, std::string_view find, std::string_view replacement,
                                  std::optional<int32_t> count) {
    std::string result(text);
    try {
        if (find.empty() || replacement == find) return result;
        // A count below 1 never runs out, so it is no limit either.
        int32_t left = count.value_or(0);
        bool limited = left > 0;
        // Without a limit, searching again from the start would find the
        // inserted text over and over; a limited run ends by its count.
        bool skipInserted = !limited && replacement.find(find) != std::string_view::npos;
        // Other replacements can still make new matches across their edges
        // for ever (aab, ab -> bbaa), so the text limit and a cap on the
        // replacements end such a run as bad input.
        const int64_t growth = int64_t(text::charCount(replacement)) - int64_t(text::charCount(find));
        size_t characters = growth > 0 ? text::charCount(result) : 0;
        constexpr int32_t maxReplacements = 32767;
        int32_t made = 0;
        size_t from = 0;
        for (;;) {
            size_t at = result.find(find, from);
            if (at == std::string::npos || (limited && left == 0)) break;
            if (!limited && made == maxReplacements)
                throw AutomationError(DISP_E_OVERFLOW, "Overflow: more than 32767 replacements");
            if (growth > 0) {
                characters += size_t(growth);
                requireShortLength(characters);
            }
            result.replace(at, find.size(), replacement);
            ++made;
            if (limited) --left;
            // No match lay wholly before the replaced text, so a new one ends
            // inside the replacement or after it.
            from = skipInserted ? at + replacement.size() : (at + 1 > find.size() ? at + 1 - find.size() : 0);
        }
    } catch (...) {
        WriteLog("CMLibrary", "ReplaceStr", 2, currentErrorText());
    }
    return result;
}

}  // namespace quellon::modules
