/*
 * Turns a tag's attributes into text, numbers, flags, lists and entry structs, and refuses what
 * nobody asked for. Both readers work by recording: each lookup notes the name it wanted, and a
 * later check compares the notes with what was written. For entries, readEntries splits the text,
 * lets the caller's function bind it, then checks each entry in turn. For the whole tag, finish
 * does the comparison, so it has to run after every part has read its attributes.
 */
#include "demo/control/tag_entries.h"

#include <algorithm>
#include <stdexcept>

#include "components/basic/comp_helpers.h"
#include "lib/string_tokenizer.h"
#include "platform/text/casefold.h"

namespace text = quellon::text;

bool namedIn(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return text::iequals(n, name); });
}

std::vector<std::string> listParam(const std::string& value, std::string_view delimiter) {
    std::vector<std::string> out;
    const TStringTokenizer pieces(value, delimiter);
    for (const std::string& t : pieces.tokens()) {
        std::string piece = TrimSpaces(t);
        if (!piece.empty()) out.push_back(std::move(piece));
    }
    return out;
}

// Notes the name even when the entry lacks it, since the checks in readEntries work from these
// notes. An absent name leaves the target as it was. The note is a view, so the name's characters
// must outlive the entry's reading; a literal does.
void EntryFields::bind(std::string_view name, std::string& into, bool required) {
    asked_.emplace_back(name, required);
    for (const Pair& p : pairs_)
        if (text::iequals(p.name, name)) {
            into = p.value;
            return;
        }
}

void EntryFields::list(std::string_view name, std::vector<std::string>& into, bool required) {
    std::string value;
    bind(name, value, required);
    into = listParam(value);
}

void readEntries(std::string_view param, const std::string& value, const std::function<void(EntryFields&)>& bindOne,
                 std::string_view owner) {
    // Entries are cut at semicolons and pairs at white space, before any name is looked at, so a
    // value can hold neither. An empty attribute gives no entries and never calls bindOne.
    for (const std::string& entry : listParam(value, ";")) {
        EntryFields fields;
        std::string spaced = entry;
        std::replace_if(spaced.begin(), spaced.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
        for (std::string& written : listParam(spaced, " ")) {
            // Only the first equals sign divides: "a=b=c" is name "a" with value "b=c". A piece
            // without one gets an empty name, which the check below refuses.
            const size_t eq = written.find('=');
            std::string name = eq == std::string::npos ? std::string() : written.substr(0, eq);
            std::string v = eq == std::string::npos ? std::string() : written.substr(eq + 1);
            fields.pairs_.push_back({std::move(written), std::move(name), std::move(v)});
        }
        // Binding comes before the checks because it fills asked_; a refused entry has therefore
        // already been written into its struct.
        bindOne(fields);
        // How an entry is written, for the error that refuses a wrong one.
        auto malformed = [&](const std::string& why) {
            std::string form = std::string(param) + "=\"";
            for (const auto& [n, req] : fields.asked_) form += std::string(n) + "=… ";
            // Turns the trailing space into the closing quote.
            form.back() = '"';
            return std::invalid_argument("The " + std::string(owner) + "'s " + std::string(param) + " entry \"" + entry + "\" " + why +
                                         "; an entry reads " + form);
        };
        std::vector<std::string_view> seen;
        for (const auto& p : fields.pairs_) {
            const auto asked = std::find_if(fields.asked_.begin(), fields.asked_.end(),
                                            [&](const auto& a) { return !p.name.empty() && text::iequals(a.first, p.name); });
            if (asked == fields.asked_.end()) throw malformed("has \"" + p.written + "\", which is no name=value of its own");
            if (std::find(seen.begin(), seen.end(), asked->first) != seen.end())
                throw malformed("names " + std::string(asked->first) + " twice");
            // Keeps the asked spelling, so "Button=a button=b" counts as one name given twice.
            seen.push_back(asked->first);
        }
        for (const auto& [name, required] : fields.asked_) {
            if (!required) continue;
            const auto given = std::find_if(fields.pairs_.begin(), fields.pairs_.end(),
                                            [&](const auto& p) { return text::iequals(p.name, name); });
            // A required name with nothing after its equals sign counts as missing.
            if (given == fields.pairs_.end() || given->value.empty()) throw malformed("lacks " + std::string(name) + "=");
        }
    }
}

std::string TagReader::text(std::string_view name) {
    asked_.emplace_back(name);
    const quellon::Variant v = tableValue(params_, name);
    return v.isEmpty() || v.isNull() ? std::string() : v.toText();
}

// The fallback also serves when the text does not parse as a number.
int32_t TagReader::number(std::string_view name, int32_t fallback) { return parseInteger(text(name)).value_or(fallback); }

// "0" or "no" still reads as true.
bool TagReader::flagDefaultTrue(std::string_view name) { return !text::iequals(text(name), "false"); }

std::invalid_argument TagReader::tooMany(std::string_view name) const {
    return std::invalid_argument("The " + owner_ + " takes one " + std::string(name) + " entry");
}

void TagReader::finish() const {
    const quellon::Variant& table = params_.deref();
    const int32_t n = table.isObject() && table.object() ? tableCount(params_) : 0;
    for (int32_t i = 0; i < n; ++i) {
        const std::string key = tableKey(params_, i);
        // The name and the class are every component's.
        if (text::iequals(key, "name") || text::iequals(key, "class") || namedIn(asked_, key)) continue;
        throw std::invalid_argument("The " + owner_ + "'s tag has " + key + "=\"" + variantToText(tableValue(params_, key)) +
                                    "\", which none of its parts takes");
    }
}
