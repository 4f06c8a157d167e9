/*
 * Compiles a filter tree into SQL text plus bound parameters, and supplies the two SQL functions
 * that the text may call. compileFilter parses a field's filter and runs appendFilterSql once on a
 * dummy column, so that a bad literal is refused at that point; later calls build the real
 * condition from the stored tree. Equality goes through appendEquals, order comparisons and range
 * ends through appendBound. A connection that runs conditions with these functions needs
 * registerFilterFunctions called on it first.
 */
#include "filter_sql.h"

#include <sqlite3.h>

#include "errors.h"
#include "platform/text/casefold.h"
#include "value_text.h"

namespace quellon::erp {

namespace txt = quellon::text;

namespace {

[[noreturn]] void badFilter(const FieldDef& f, std::string_view text, const std::string& reason) {
    throw ErpError(ErrorCode::BadFilter,
                   "The filter '" + std::string(text) + "' for the field " + f.name + " is not valid: " + reason);
}

// A column may be a calculation with parameters of its own, so they must be added each time its
// text is, in the same order; otherwise later values would bind to the wrong places.
void append(SqlBuilder& out, const SqlBuilder& fragment) {
    out << fragment.sql;
    out.params.insert(out.params.end(), fragment.params.begin(), fragment.params.end());
}

SqlParam literalParam(const FieldDef& f, const FilterLiteral& lit) {
    Value v;
    try {
        v = parseDisplay(f, lit.text);
    } catch (const ErpError& e) {
        if (e.code() == ErrorCode::ValueTooLong && isTextual(f.type)) {
            // A longer literal is valid in a filter; it matches nothing.
            v.bytes = f.type == FieldType::Code ? txt::toUpper(txt::trimSpaces(lit.text)) : lit.text;
        } else {
            badFilter(f, lit.text, e.what());
        }
    }
    return isTextual(f.type) ? SqlParam::text(std::move(v.bytes)) : SqlParam::of(v.number);
}

std::string patternFor(const FieldDef& f, const FilterLiteral& lit) {
    // Code values are kept in upper case; so is the non-wildcard part of a code pattern.
    return f.type == FieldType::Code ? txt::toUpper(txt::trimSpaces(lit.pattern)) : lit.pattern;
}

// Also true for an empty pattern, which the caller has to rule out, since that one matches only a
// blank value.
bool onlyStars(std::string_view pattern) { return pattern.find_first_not_of('*') == std::string_view::npos; }

// The prefix of "abc*" when the pattern is a plain prefix, else nullopt.
std::optional<std::string> plainPrefix(std::string_view pattern) {
    // Escapes are undone on the way: a\\b* gives the prefix a\b. The last '*' is known to be a
    // wildcard here because quoted text can only open a literal, so an escaped star never ends a
    // pattern that has wildcards.
    if (pattern.size() < 2 || pattern.back() != '*') return std::nullopt;
    std::string prefix;
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '*' || c == '?') return std::nullopt;
        if (c == '\\') c = pattern[++i];
        prefix += c;
    }
    return prefix;
}

void appendEquals(const FilterNode& n, const FieldDef& f, const SqlBuilder& col, SqlBuilder& out) {
    const FilterLiteral& lit = *n.low;
    bool textual = isTextual(f.type);
    if (lit.wildcard && !textual) badFilter(f, lit.text, "wildcards apply to text and code fields only");
    // A text literal without wildcards or '@' skips this block and is compared with '=' below; on
    // other types '@' has no effect.
    if (textual && (lit.wildcard || n.ignoreCase)) {
        std::string pattern = patternFor(f, lit);
        if (onlyStars(pattern) && !pattern.empty()) {
            out << "1";
            return;
        }
        if (!n.ignoreCase) {
            if (auto prefix = plainPrefix(pattern)) {
                // A prefix as a range, so that an index on the column serves it.
                out << "(";
                append(out, col);
                out << " >= ";
                out.param(SqlParam::text(*prefix));
                out << " AND ";
                append(out, col);
                out << " < ";
                // 0xF5 is above every byte that UTF-8 can contain, so in byte order this bound
                // lies after all texts beginning with the prefix: for abc* it admits abc and abcz
                // but not abd.
                out.param(SqlParam::text(*prefix + "\xF5"));
                out << ")";
                return;
            }
        }
        out << "erp_match(";
        append(out, col);
        out << ", ";
        out.param(SqlParam::text(pattern));
        out << ", " << (n.ignoreCase ? "1" : "0") << ")";
        return;
    }
    append(out, col);
    out << " = ";
    out.param(literalParam(f, lit));
}

const char* sqlOp(FilterNode::Op op) {
    switch (op) {
    case FilterNode::Op::Lt: return " < ";
    case FilterNode::Op::Le: return " <= ";
    case FilterNode::Op::Gt: return " > ";
    case FilterNode::Op::Ge: return " >= ";
    case FilterNode::Op::Ne: return " <> ";
    case FilterNode::Op::Eq: return " = ";
    }
    return " = ";
}

void appendBound(const FieldDef& f, const SqlBuilder& col, const FilterLiteral& lit, FilterNode::Op op,
                 bool ignoreCase, SqlBuilder& out) {
    if (lit.wildcard) badFilter(f, lit.text, "wildcards cannot be compared by order");
    // erp_icmp yields the sign of the comparison, so @a.. becomes erp_icmp(column, ?) >= 0 with a
    // as the parameter.
    if (ignoreCase && isTextual(f.type)) {
        out << "erp_icmp(";
        append(out, col);
        out << ", ";
        out.param(literalParam(f, lit));
        out << ")" << sqlOp(op) << "0";
        return;
    }
    append(out, col);
    out << sqlOp(op);
    out.param(literalParam(f, lit));
}

}  // namespace

FieldFilter compileFilter(const TableDef& table, const FieldDef& field, std::string_view text) {
    (void)table;
    if (isBinary(field.type) && !text.empty()) badFilter(field, text, "BLOB and binary fields cannot be filtered");
    ParsedFilter parsed = parseFilter(text);
    // The parser counts positions from 0, the message from 1.
    if (parsed.error)
        badFilter(field, text, parsed.error->reason + " at position " + std::to_string(parsed.error->position + 1));
    FieldFilter f{std::string(text), std::move(*parsed.tree)};
    // Check every literal against the field's type now, not when the filter is first used.
    SqlBuilder probe, column;
    column << "x";
    appendFilterSql(f.tree, field, column, probe);
    return f;
}

void appendFilterSql(const FilterNode& n, const FieldDef& f, const SqlBuilder& col, SqlBuilder& out) {
    switch (n.kind) {
    case FilterNode::Kind::Any: out << "1"; return;
    case FilterNode::Kind::Or:
    case FilterNode::Kind::And: {
        // The parentheses keep an Or together when a parent node or the caller joins this
        // condition to others with AND.
        out << "(";
        for (size_t i = 0; i < n.children.size(); ++i) {
            if (i) out << (n.kind == FilterNode::Kind::Or ? " OR " : " AND ");
            appendFilterSql(n.children[i], f, col, out);
        }
        out << ")";
        return;
    }
    case FilterNode::Kind::Compare:
        if (n.op == FilterNode::Op::Eq) {
            appendEquals(n, f, col, out);
        } else if (n.op == FilterNode::Op::Ne && (n.low->wildcard || n.ignoreCase)) {
            // What follows is a parenthesised range, a function call, 1, or a plain '=', which
            // binds tighter than NOT, so the negation covers the whole of it: <>abc* excludes the
            // texts that abc* finds.
            out << "NOT ";
            FilterNode eq = n;
            eq.op = FilterNode::Op::Eq;
            appendEquals(eq, f, col, out);
        } else {
            appendBound(f, col, *n.low, n.op, n.ignoreCase, out);
        }
        return;
    case FilterNode::Kind::Range:
        if (!n.low && !n.high) {
            out << "1";
            return;
        }
        out << "(";
        if (n.low) appendBound(f, col, *n.low, FilterNode::Op::Ge, n.ignoreCase, out);
        if (n.low && n.high) out << " AND ";
        if (n.high) appendBound(f, col, *n.high, FilterNode::Op::Le, n.ignoreCase, out);
        out << ")";
        return;
    }
}

namespace {

// A NULL reads as empty text. sqlite3_value_text comes first because it may convert the value,
// which settles the length that sqlite3_value_bytes then reports; the view is good only during the
// function call.
std::string_view argText(sqlite3_value* v) {
    auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

void erpMatch(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_int(ctx, matchPattern(argText(argv[0]), argText(argv[1]), sqlite3_value_int(argv[2]) != 0));
}

void erpIcmp(sqlite3_context* ctx, int, sqlite3_value** argv) {
    int c = txt::icompare(argText(argv[0]), argText(argv[1]));
    sqlite3_result_int(ctx, c < 0 ? -1 : c > 0 ? 1 : 0);
}

}  // namespace

void registerFilterFunctions(sqlite3* db) {
    // SQLITE_DETERMINISTIC promises that equal arguments give equal results, so neither function
    // may come to depend on other state.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function(db, "erp_match", 3, flags, nullptr, erpMatch, nullptr, nullptr);
    sqlite3_create_function(db, "erp_icmp", 2, flags, nullptr, erpIcmp, nullptr, nullptr);
}

}  // namespace quellon::erp
