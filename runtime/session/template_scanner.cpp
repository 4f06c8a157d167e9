/*
 * Turns template text into literal pieces and tags in one left-to-right pass and keeps one parse
 * per template name for reuse. parseTemplate finds each tag, has splitParams cut up its attribute
 * text and reads a component's name through param. Both cache lookups work on one entry list and
 * hand out shared pointers, so a caller's parse stays valid after its entry moves on to newer
 * text.
 */
#include "runtime/session/template_scanner.h"

#include <cctype>

#include "platform/text/casefold.h"

namespace {

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits the attribute text at white space; double quotes group a value with
// spaces and are removed.
std::vector<std::string> splitParams(std::string_view s) {
    std::vector<std::string> params;
    std::string cur;
    // A quote sets any too, so "" yields an empty parameter while a run of blanks yields none:
    // a="b c"  d gives "a=b c" and "d".
    bool inQuote = false, any = false;
    for (char c : s) {
        if (c == '"') {
            inQuote = !inQuote;
            any = true;
        } else if (isSpace(c) && !inQuote) {
            if (any) params.push_back(std::move(cur));
            cur.clear();
            any = false;
        } else {
            cur.push_back(c);
            any = true;
        }
    }
    if (any) params.push_back(std::move(cur));
    return params;
}

}  // namespace

std::string TemplateTag::param(std::string_view attribute) const {
    for (const std::string& p : params) {
        // Only the first "=" splits, so value=a=b gives "a=b"; a line without one is skipped, and
        // the first match wins.
        size_t eq = p.find('=');
        if (eq != std::string::npos && quellon::text::iequals(std::string_view(p).substr(0, eq), attribute))
            return p.substr(eq + 1);
    }
    return {};
}

ParsedTemplate parseTemplate(std::string_view text) {
    ParsedTemplate t;
    std::string literal;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find("<#", i);
        if (open == std::string_view::npos) break;
        size_t nameEnd = open + 2;
        while (nameEnd < text.size() && isNameChar(text[nameEnd])) ++nameEnd;
        if (nameEnd == open + 2) {  // "<#" not followed by a name is plain text
            literal.append(text.substr(i, nameEnd - i));
            i = nameEnd;
            continue;
        }
        // The tag ends at the first ">" outside double quotes.
        size_t end = nameEnd;
        bool inQuote = false;
        while (end < text.size() && (text[end] != '>' || inQuote)) {
            if (text[end] == '"') inQuote = !inQuote;
            ++end;
        }
        if (end >= text.size()) break;  // an unclosed tag stays text
        literal.append(text.substr(i, open - i));
        TemplateTag tag;
        tag.name = std::string(text.substr(open + 2, nameEnd - open - 2));
        tag.params = splitParams(text.substr(nameEnd, end - nameEnd));
        tag.component = quellon::text::iequals(tag.name, "Component");
        if (tag.component) tag.componentName = tag.param("name");
        // The size of tags before the push below is the index this tag will get, so the two pushes
        // must stay in this order.
        t.pieces.push_back({std::move(literal), static_cast<int>(t.tags.size())});
        t.tags.push_back(std::move(tag));
        literal.clear();
        i = end + 1;
    }
    literal.append(text.substr(std::min(i, text.size())));
    // This closing piece is added even when its text is empty, so pieces is one longer than tags.
    t.pieces.push_back({std::move(literal), -1});
    return t;
}

std::shared_ptr<const ParsedTemplate> TemplateCache::get(const std::string& name, const std::string& text) {
    for (Entry& e : entries_) {
        if (e.name == name) {
            if (e.text != text) {
                e.text = text;
                // The entry's text no longer matches the shared pointer; if it stayed, the other
                // get would match it by address and return this parse for a different text.
                e.shared.reset();
                e.parsed = std::make_shared<ParsedTemplate>(parseTemplate(text));
            }
            return e.parsed;
        }
    }
    entries_.push_back({name, text, std::make_shared<ParsedTemplate>(parseTemplate(text)), nullptr});
    return entries_.back().parsed;
}

std::shared_ptr<const ParsedTemplate> TemplateCache::get(const std::string& name, std::shared_ptr<const std::string> text) {
    for (Entry& e : entries_) {
        if (e.name == name) {
            if (e.shared != text) {
                // A new address with equal text keeps the parse and only replaces the remembered
                // pointer.
                if (e.text != *text) {
                    e.text = *text;
                    e.parsed = std::make_shared<ParsedTemplate>(parseTemplate(*text));
                }
                e.shared = std::move(text);
            }
            return e.parsed;
        }
    }
    // Braced members are initialized left to right, so both reads of *text come before the pointer
    // is moved away.
    entries_.push_back({name, *text, std::make_shared<ParsedTemplate>(parseTemplate(*text)), std::move(text)});
    return entries_.back().parsed;
}
