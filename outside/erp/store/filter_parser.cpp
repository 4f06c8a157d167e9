/*
 * Reads a filter text by recursive descent and matches values against the wildcard patterns that
 * come out of it. parseFilter runs one Parser over the text: alternatives calls conditions, which
 * calls condition, which either goes back to alternatives for a parenthesis or ends in literal,
 * all moving one shared position forward. A fault is thrown as a Failure and caught in
 * parseFilter, so a syntax error comes back as a result. Each literal is built in two forms at
 * once, and matchPattern later undoes the escapes that addLiteral wrote into the pattern form.
 */
#include "filter_parser.h"

#include "platform/text/casefold.h"

namespace quellon::erp {

namespace txt = quellon::text;

namespace {

// Holds only a view of the text, which must outlive the parser. One object serves one parse, since
// a failure leaves position and depth where they stood.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    FilterNode parseAll() {
        FilterNode n = alternatives();
        if (pos_ < s_.size()) fail(s_[pos_] == ')' ? "')' without '('" : "unexpected character");
        return n;
    }

    struct Failure {
        FilterSyntaxError error;
    };

private:
    static constexpr int kMaxDepth = 64;

    [[noreturn]] void fail(std::string reason) { throw Failure{{pos_, std::move(reason)}}; }
    bool at(std::string_view token) const { return s_.substr(pos_, token.size()) == token; }

    // '|' binds more loosely than '&' because it is read one level further out: a|b&c becomes
    // Or(a, And(b, c)). A lone condition is handed up without a wrapping node.
    FilterNode alternatives() {
        FilterNode first = conditions();
        if (!at("|")) return first;
        FilterNode n;
        n.kind = FilterNode::Kind::Or;
        n.children.push_back(std::move(first));
        while (at("|")) {
            ++pos_;
            n.children.push_back(conditions());
        }
        return n;
    }

    FilterNode conditions() {
        FilterNode first = condition();
        if (!at("&")) return first;
        FilterNode n;
        n.kind = FilterNode::Kind::And;
        n.children.push_back(std::move(first));
        while (at("&")) {
            ++pos_;
            n.children.push_back(condition());
        }
        return n;
    }

    FilterNode condition() {
        bool ignoreCase = false;
        // The mark stands before a parenthesis or an operator, as in @(a|b) or @<>a; a second '@'
        // is already part of the value.
        if (at("@")) {
            ignoreCase = true;
            ++pos_;
        }
        if (at("(")) {
            // Each level is a frame of this parser and of whoever walks the tree:
            // a filter from outside must not choose how deep the stack goes.
            if (depth_ == kMaxDepth) fail("parentheses nested more than " + std::to_string(kMaxDepth) + " deep");
            ++pos_;
            ++depth_;
            FilterNode inner = alternatives();
            --depth_;
            if (!at(")")) fail("'(' without ')'");
            ++pos_;
            // The inner conditions were built without knowing of the '@', so it is pushed down to
            // each of them.
            if (ignoreCase) setIgnoreCase(inner);
            return inner;
        }
        FilterNode n;
        n.ignoreCase = ignoreCase;
        // The two-character operators come first because the search takes the first token that
        // fits: with "<" ahead of "<=", the text <=5 would be read as less than "=5".
        static const std::pair<std::string_view, FilterNode::Op> ops[] = {
            {"<>", FilterNode::Op::Ne}, {"<=", FilterNode::Op::Le}, {">=", FilterNode::Op::Ge},
            {"<", FilterNode::Op::Lt},  {">", FilterNode::Op::Gt},  {"=", FilterNode::Op::Eq},
        };
        for (auto& [token, op] : ops) {
            if (at(token)) {
                pos_ += token.size();
                n.kind = FilterNode::Kind::Compare;
                n.op = op;
                n.low = literal();
                if (!n.low) fail("a value must follow '" + std::string(token) + "'");
                if (at("..")) fail("a comparison cannot start a range");
                return n;
            }
        }
        auto low = literal();
        if (at("..")) {
            pos_ += 2;
            n.kind = FilterNode::Kind::Range;
            n.low = std::move(low);
            n.high = literal();
            if (at("..")) fail("a range has two ends only");
            if ((n.low && n.low->wildcard) || (n.high && n.high->wildcard)) fail("a range cannot hold wildcards");
            return n;
        }
        if (!low) fail(pos_ >= s_.size() ? "a value is missing at the end" : "a value is missing");
        n.kind = FilterNode::Kind::Compare;
        n.op = FilterNode::Op::Eq;
        n.low = std::move(low);
        return n;
    }

    static void setIgnoreCase(FilterNode& n) {
        n.ignoreCase = true;
        for (auto& c : n.children) setIgnoreCase(c);
    }

    // nullopt when no character of a literal stands here.
    std::optional<FilterLiteral> literal() {
        FilterLiteral lit;
        bool any = false;
        const size_t start = pos_;
        // A single dot belongs to the value, so 1.5 is one literal while 1..5 stops after the 1.
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '|' || c == '&' || c == ')' || at("..")) break;
            if (c == '(') fail("'(' inside a value; enclose the value in apostrophes");
            // Set before the quotes are read, so that '' yields a literal with empty text,
            // distinct from no literal at all.
            any = true;
            // Only a value's first apostrophe quotes: names such as O'Brien go unquoted.
            if (c == '\'' && pos_ == start) {
                ++pos_;
                while (true) {
                    if (pos_ >= s_.size()) fail("apostrophe without its closing apostrophe");
                    char q = s_[pos_++];
                    if (q == '\'') {
                        if (at("'")) {
                            ++pos_;
                            addLiteral(lit, '\'');
                            continue;
                        }
                        break;
                    }
                    addLiteral(lit, q);
                }
                continue;
            }
            ++pos_;
            if (c == '*' || c == '?') {
                lit.text += c;
                lit.pattern += c;
                lit.wildcard = true;
            } else {
                addLiteral(lit, c);
            }
        }
        if (!any) return std::nullopt;
        return lit;
    }

    // Adds a character that stands for itself. The escape goes into the pattern only: a quoted a*
    // has the text a* and the pattern a\*.
    static void addLiteral(FilterLiteral& lit, char c) {
        lit.text += c;
        if (c == '*' || c == '?' || c == '\\') lit.pattern += '\\';
        lit.pattern += c;
    }

    std::string_view s_;
    size_t pos_ = 0;
    int depth_ = 0;
};

// Decodes the pattern into code points, marking wildcards.
struct PatternChar {
    char32_t cp;
    bool star, any;
};

std::vector<PatternChar> decodePattern(std::string_view pattern, bool fold) {
    std::string folded;
    std::vector<PatternChar> out;
    size_t pos = 0;
    while (pos < pattern.size()) {
        char c = pattern[pos];
        if (c == '*' || c == '?') {
            out.push_back({0, c == '*', c == '?'});
            ++pos;
            continue;
        }
        if (c == '\\' && pos + 1 < pattern.size()) ++pos;
        size_t start = pos;
        char32_t cp = txt::decodeUtf8(pattern, pos);
        // Folding is done character by character, after the escapes are resolved, so that
        // wildcards stay out of it; one character may fold to several code points, hence the loop.
        if (fold) {
            std::string one = txt::foldCase(pattern.substr(start, pos - start));
            size_t p = 0;
            while (p < one.size()) out.push_back({txt::decodeUtf8(one, p), false, false});
            continue;
        }
        out.push_back({cp, false, false});
    }
    return out;
}

}  // namespace

ParsedFilter parseFilter(std::string_view text) {
    ParsedFilter result;
    if (text.empty()) {
        result.tree = FilterNode{};
        return result;
    }
    try {
        result.tree = Parser(text).parseAll();
    } catch (const Parser::Failure& f) {
        result.error = f.error;
    }
    return result;
}

bool matchPattern(std::string_view value, std::string_view pattern, bool ignoreCase) {
    std::vector<PatternChar> p = decodePattern(pattern, ignoreCase);
    std::u32string v;
    std::string foldedValue = ignoreCase ? txt::foldCase(value) : std::string(value);
    for (size_t pos = 0; pos < foldedValue.size();) v.push_back(txt::decodeUtf8(foldedValue, pos));
    // Greedy match with one back-track point, linear in practice.
    size_t vi = 0, pi = 0, starP = std::string::npos, starV = 0;
    // On a mismatch the last '*' takes one more character and the rest is tried again. For abcab
    // against *ab, the first try has used up the pattern when it meets c; the star then grows from
    // 0 to 3 characters, and the final ab matches.
    while (vi < v.size()) {
        if (pi < p.size() && !p[pi].star && (p[pi].any || p[pi].cp == v[vi])) {
            ++vi;
            ++pi;
        } else if (pi < p.size() && p[pi].star) {
            starP = pi++;
            starV = vi;
        } else if (starP != std::string::npos) {
            pi = starP + 1;
            vi = ++starV;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi].star) ++pi;
    // Pattern left over after its trailing stars needs characters that the value no longer has:
    // ab? does not match ab.
    return pi == p.size();
}

}  // namespace quellon::erp
