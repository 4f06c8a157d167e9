#pragma once
// Templates: HTML with transparent tags "<#Name attr=value attr2=\"a b\">".
// A template is parsed once into literal pieces and tags; scanning it calls a
// handler per tag and joins the pieces with the handler's replacement texts.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TemplateTag {
    std::string name;
    // The attributes as "name=value" lines in their order (quotes removed).
    std::vector<std::string> params;
    // Read once when the template is parsed: whether it places a component,
    // and the name it gives that component (its name attribute).
    bool component = false;
    std::string componentName;
    // The value of an attribute (without regard to case), "" when absent.
    std::string param(std::string_view attribute) const;
};

struct ParsedTemplate {
    struct Piece {
        std::string text;  // literal text before the tag
        int tag = -1;      // index into tags, -1 for the trailing text
    };
    std::vector<Piece> pieces;
    std::vector<TemplateTag> tags;
};

ParsedTemplate parseTemplate(std::string_view text);

// Scans a parsed template onto the end of out: handler(tag) gives each tag's
// replacement text. What a failing handler leaves behind stays in out.
template <class Handler>
void appendTemplate(std::string& out, const ParsedTemplate& t, Handler&& handler) {
    for (const ParsedTemplate::Piece& p : t.pieces) {
        out += p.text;
        if (p.tag >= 0) out += handler(t.tags[static_cast<size_t>(p.tag)]);
    }
}

// The same into a text of its own.
template <class Handler>
std::string scanTemplate(const ParsedTemplate& t, Handler&& handler) {
    std::string out;
    appendTemplate(out, t, std::forward<Handler>(handler));
    return out;
}

// Parsed templates by name, reparsed only when the text the template manager
// gives differs from the text parsed last time.
class TemplateCache {
public:
    std::shared_ptr<const ParsedTemplate> get(const std::string& name, const std::string& text);
    // The same for a text the manager hands shared and never changes: the
    // text handed last time (kept, so no other text takes its address) needs
    // no comparison.
    std::shared_ptr<const ParsedTemplate> get(const std::string& name, std::shared_ptr<const std::string> text);

private:
    struct Entry {
        std::string name, text;
        std::shared_ptr<const ParsedTemplate> parsed;
        std::shared_ptr<const std::string> shared;  // the shared text parsed, when it came so
    };
    std::vector<Entry> entries_;
};
