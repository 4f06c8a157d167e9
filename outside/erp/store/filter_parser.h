#pragma once
// The ERP's filter language, read into a tree. The parser knows the syntax only;
// what a literal means (a date, a number, a code) is decided per field when the
// filter is applied (filter_sql.h).
//
//   filter    := alternative ('|' alternative)*
//   alternative := condition ('&' condition)*
//   condition := '@'? ( '(' filter ')' | op literal | literal? '..' literal? | literal )
//   op        := '<>' | '<=' | '>=' | '<' | '>' | '='
//   literal   := ( "'" text with '' for an apostrophe "'" )? bare character*
//
// A bare literal ends at '|', '&', ')' or '..'; in bare characters '*' and '?' are
// wildcards and an apostrophe is itself (O'Brien); inside apostrophes every
// character stands for itself. "''" is the blank value. An empty filter text
// restricts nothing.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellon::erp {

struct FilterLiteral {
    std::string text;     // the characters, wildcards included as they stand
    std::string pattern;  // for wildcard matching: '*' and '?' are wildcards, '\' escapes
    bool wildcard = false;
};

struct FilterNode {
    enum class Kind { Any, Or, And, Compare, Range };
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge };

    Kind kind = Kind::Any;
    std::vector<FilterNode> children;  // Or, And
    Op op = Op::Eq;                    // Compare
    std::optional<FilterLiteral> low;  // Compare: the literal; Range: the lower end, if any
    std::optional<FilterLiteral> high; // Range: the upper end, if any
    bool ignoreCase = false;
};

struct FilterSyntaxError {
    size_t position;
    std::string reason;
};

// The tree of a filter text, or the position and reason of the first fault.
// An empty text gives a tree of kind Any.
struct ParsedFilter {
    std::optional<FilterNode> tree;
    std::optional<FilterSyntaxError> error;
};
ParsedFilter parseFilter(std::string_view text);

// Wildcard match of a UTF-8 text against a FilterLiteral::pattern, optionally
// without regard to case (the project's one case folding).
bool matchPattern(std::string_view value, std::string_view pattern, bool ignoreCase);

}  // namespace quellon::erp
