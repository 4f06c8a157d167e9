/*
 * Turns a typed date filter into the same filter with its dates in another form. Both entry points
 * trim the text, parse it into a tree and let a Writer walk that tree, which rebuilds the
 * operators and passes each value through a date parser. They differ on failure: dateFilter
 * reports a fault, while rewriteDateFilter hands back the text it was given.
 */
#include "demo/control/date_filter.h"

#include <utility>

#include "filter_parser.h"
#include "lib/string_tokenizer.h"

namespace demofilter {

namespace {

using quellon::erp::FilterLiteral;
using quellon::erp::FilterNode;
namespace text = quellon::text;

// Writes the tree back with each value passed through `date`; false at the first value that is no date.
class Writer {
public:
    Writer(const text::Locale& from, std::string format) : from_(from), format_(std::move(format)) {}

    bool write(const FilterNode& n, std::string& out) {
        if (n.ignoreCase) out += '@';
        switch (n.kind) {
        case FilterNode::Kind::Any: return true;
        case FilterNode::Kind::Or:
        case FilterNode::Kind::And:
            for (size_t i = 0; i < n.children.size(); ++i) {
                if (i) out += n.kind == FilterNode::Kind::Or ? '|' : '&';
                const FilterNode& c = n.children[i];
                const bool group = c.kind == FilterNode::Kind::Or || c.kind == FilterNode::Kind::And;
                // The parentheses typed are not in the tree, only the nesting; without these, an
                // Or inside an And could be grouped otherwise when the text is parsed again.
                if (group) out += '(';
                if (!write(c, out)) return false;
                if (group) out += ')';
            }
            return true;
        case FilterNode::Kind::Compare: {
            // Indexed by the operator's enum value, so the order must follow that enum; the first
            // entry is a plain value.
            static const char* const ops[] = {"", "<>", "<", "<=", ">", ">="};
            out += ops[static_cast<int>(n.op)];
            return n.low && value(*n.low, out);
        }
        case FilterNode::Kind::Range:
            // Either end may be missing: "1.1.2024.." on a Czech page becomes "2024-01-01..".
            if (n.low && !value(*n.low, out)) return false;
            out += "..";
            return !n.high || value(*n.high, out);
        }
        return false;
    }

    std::string refused;  // the value that is no date

private:
    bool value(const FilterLiteral& l, std::string& out) {
        const std::optional<text::DateParts> p = l.wildcard ? std::nullopt : text::parseDateTime(l.text, from_);
        // A value with a time of day is refused, since the date written would silently drop it.
        if (!p || p->hour || p->minute || p->second || p->year < 1 || p->year > 9999) {
            refused = l.text;
            return false;
        }
        out += text::formatDate(*p, format_);
        return true;
    }

    const text::Locale& from_;
    const std::string format_;
};

}  // namespace

DateFilter dateFilter(const std::string& typed, const text::Locale& page) {
    DateFilter r;
    const std::string t = TrimSpaces(typed);
    if (t.empty()) return r;
    const quellon::erp::ParsedFilter parsed = quellon::erp::parseFilter(t);
    if (!parsed.tree || parsed.error) {
        r.fault = DateFilterFault::Syntax;
        return r;
    }
    Writer w(page, "yyyy-MM-dd");
    if (!w.write(*parsed.tree, r.text)) {
        // The walk may have written part already: "1.1.2024..abc" leaves "2024-01-01.." here, a
        // wider filter than the one typed.
        r.text.clear();
        r.fault = DateFilterFault::NotDate;
        r.value = w.refused;
    }
    return r;
}

std::string rewriteDateFilter(const std::string& typed, const text::Locale& from, const text::Locale& to) {
    const std::string t = TrimSpaces(typed);
    const quellon::erp::ParsedFilter parsed = quellon::erp::parseFilter(t);
    if (t.empty() || !parsed.tree || parsed.error) return typed;
    std::string out;
    Writer w(from, to.shortDate);
    return w.write(*parsed.tree, out) ? out : typed;
}

}  // namespace demofilter
