/*
 * Builds the tree of one statement from the tokens of one line by recursive descent. The first
 * token decides between a blank line, print and a statement on a variable; values then go from
 * expression to operand to name, number or a group, with members adding the calls that follow a
 * value. The methods share one cursor, pos_, and decide by looking at the current token; the
 * cursor moves back in one place, where a parenthesis turns out to belong to the first argument.
 * Any error throws SyntaxError, so the caller gets a whole statement or none.
 */
#include "outside/qapsh/parser.h"

#include <charconv>
#include <limits>
#include <optional>

#include "platform/text/casefold.h"

namespace quellon::qapsh {
namespace {

enum class Word { Print, True, False, Empty, Null, Nothing, Function };

// The field builtin has a meaning just for Word::Function; the other rows leave it at its zero
// value.
struct Reserved {
    const char* spelling;
    Word word;
    Builtin builtin;
    int minArgs;
    int maxArgs;  // -1: any number
};

// Reserved words are never variables, so "x = array" cannot silently read an unset variable.
constexpr Reserved reservedWords[] = {
    {"print", Word::Print, {}, 0, 0},
    {"True", Word::True, {}, 0, 0},
    {"False", Word::False, {}, 0, 0},
    {"Empty", Word::Empty, {}, 0, 0},
    {"Null", Word::Null, {}, 0, 0},
    {"Nothing", Word::Nothing, {}, 0, 0},
    {"CreateObject", Word::Function, Builtin::CreateObject, 1, 1},
    {"GetObject", Word::Function, Builtin::GetObject, 1, 1},
    {"Array", Word::Function, Builtin::Array, 0, -1},
    {"Grid", Word::Function, Builtin::Grid, 2, -1},
    {"CInt", Word::Function, Builtin::CInt, 1, 1},
    {"CLng", Word::Function, Builtin::CLng, 1, 1},
    {"CDbl", Word::Function, Builtin::CDbl, 1, 1},
    {"CCur", Word::Function, Builtin::CCur, 1, 1},
    {"CBool", Word::Function, Builtin::CBool, 1, 1},
    {"CDate", Word::Function, Builtin::CDate, 1, 1},
    {"Chr", Word::Function, Builtin::Chr, 1, 1},
};

// Gives null for an ordinary name and for tokens of other kinds, so the text "print" in quotes is
// not taken for the word. The match ignores case, and the pointer leads into the static table, so
// it stays valid.
const Reserved* reserved(const Token& t) {
    if (t.kind != TokenKind::Name) return nullptr;
    for (const Reserved& r : reservedWords)
        if (text::iequals(t.text, r.spelling)) return &r;
    return nullptr;
}

ExprPtr node(Expr::Kind kind) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    return e;
}

ExprPtr literal(Variant v) {
    ExprPtr e = node(Expr::Kind::Literal);
    e->value = std::move(v);
    return e;
}

// The cursor moves past a token only after that token was found to be something other than End. It
// therefore never leaves the vector, and peek needs no bounds check. New code must keep to this.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    Statement statement() {
        Statement s;
        if (at(TokenKind::End)) return s;
        const Reserved* r = reserved(peek());
        if (r && r->word == Word::Print) {
            ++pos_;
            if (at(TokenKind::End)) throw SyntaxError("expected a value after print");
            s.kind = Statement::Kind::Print;
            s.value = expression();
            expectEnd();
            return s;
        }
        // Reserved words are refused here, so a line can neither assign to Array nor start with a
        // call such as CreateObject("x").run.
        if (!at(TokenKind::Name) || r) throw SyntaxError("expected a variable or print at the start of the line");
        return variableStatement();
    }

private:
    const Token& peek() const { return tokens_[pos_]; }
    bool at(TokenKind k) const { return peek().kind == k; }
    void expect(TokenKind k, const std::string& what) {
        if (!at(k)) throw SyntaxError("expected " + what);
        ++pos_;
    }
    void expectEnd() {
        if (!at(TokenKind::End)) throw SyntaxError("expected end of line");
    }

    // x = value | x.a.b args | x.a.b(args) | x.a.b(args) = value
    Statement variableStatement() {
        Statement s;
        std::string name = tokens_[pos_++].text;
        if (at(TokenKind::Equals)) {
            ++pos_;
            s.kind = Statement::Kind::Assign;
            s.variable = std::move(name);
            s.value = expression();
            expectEnd();
            return s;
        }
        if (!at(TokenKind::Dot)) throw SyntaxError("expected '=' or '.' after " + name);
        // The object grows as the chain is read. For x.a.b(1) = 2 it is first the variable x and
        // then the member a of x, while b and its argument stay in the statement.
        ExprPtr object = node(Expr::Kind::Variable);
        object->name = std::move(name);
        // The last member of the chain is the one the statement calls or assigns.
        for (;;) {
            ++pos_;
            if (!at(TokenKind::Name)) throw SyntaxError("expected a member name after '.'");
            s.member = tokens_[pos_++].text;
            // On a second turn the list was moved into the Member node, so it is emptied before it
            // is used again. A member without parentheses then has no arguments.
            s.args.clear();
            std::optional<size_t> openParen;
            if (at(TokenKind::LParen)) {
                openParen = pos_++;
                s.args = argumentsInParens(s.member);
            }
            // A dot after the closing parenthesis makes this member a link in the chain: p.m(a).b
            // calls b on what m(a) answers.
            if (!at(TokenKind::Dot)) {
                s.target = std::move(object);
                if (at(TokenKind::Equals)) {
                    ++pos_;
                    s.kind = Statement::Kind::Put;
                    s.value = expression();
                    expectEnd();
                    return s;
                }
                s.kind = Statement::Kind::Call;
                if (at(TokenKind::End)) return s;
                // "obj.m (a) & b, c": the parenthesis opened the first argument, not the list.
                if (openParen) pos_ = *openParen;
                // Tokens carry no spacing, so the parenthesis is first read as the argument list.
                // For p.m (1) & "b", 2 that reading ends at the "&"; the cursor goes back to "("
                // and the line is read again as two arguments, the first a joined text. The list
                // from the first reading is replaced.
                s.args = bareArguments(s.member);
                return s;
            }
            ExprPtr member = node(Expr::Kind::Member);
            member->target = std::move(object);
            member->name = s.member;
            member->parts = std::move(s.args);
            object = std::move(member);
        }
    }

    // Arguments up to the end of the line, separated by commas.
    std::vector<ExprPtr> bareArguments(const std::string& owner) {
        // Called when at least one token is left, so the list is never empty. A comma at the end
        // of the line adds a Missing argument: p.m 1, passes two.
        std::vector<ExprPtr> args;
        for (;;) {
            args.push_back(argument());
            if (at(TokenKind::End)) return args;
            expect(TokenKind::Comma, "',' between the arguments of " + owner);
        }
    }

    // After "(": arguments up to and including the closing ")".
    std::vector<ExprPtr> argumentsInParens(const std::string& owner) {
        std::vector<ExprPtr> args;
        // Empty parentheses mean no arguments. Without this case argument() would answer one
        // Missing for them, while (,) does stand for two.
        if (at(TokenKind::RParen)) {
            ++pos_;
            return args;
        }
        for (;;) {
            args.push_back(argument());
            if (at(TokenKind::Comma)) {
                ++pos_;
                continue;
            }
            expect(TokenKind::RParen, "')' after the arguments of " + owner);
            return args;
        }
    }

    ExprPtr argument() {
        // Consumes nothing, so the caller still sees the comma, the parenthesis or the end. An
        // unclosed list such as p.m(1, therefore fails on the ')' it lacks.
        if (at(TokenKind::Comma) || at(TokenKind::RParen) || at(TokenKind::End)) return node(Expr::Kind::Missing);
        return expression();
    }

    ExprPtr expression() {
        ExprPtr first = operand();
        // A lone operand is returned without a Concat around it, so a plain variable stays a
        // Variable node and can be passed by reference. A chain such as a & b & c becomes one node
        // with three parts.
        if (!at(TokenKind::Ampersand)) return first;
        ExprPtr join = node(Expr::Kind::Concat);
        join->parts.push_back(std::move(first));
        while (at(TokenKind::Ampersand)) {
            ++pos_;
            join->parts.push_back(operand());
        }
        return join;
    }

    ExprPtr operand() {
        const Token& t = peek();
        switch (t.kind) {
        case TokenKind::Minus:
            ++pos_;
            // The minus belongs to a number literal and is no operator, so -x is refused.
            if (!at(TokenKind::Integer) && !at(TokenKind::Decimal)) throw SyntaxError("expected a number after '-'");
            return number(true);
        case TokenKind::Integer:
        case TokenKind::Decimal: return number(false);
        // A text takes no members: a dot after it is left for the caller, which rejects it.
        case TokenKind::Text: return literal(Variant(tokens_[pos_++].text));
        case TokenKind::LParen: {
            ++pos_;
            ExprPtr group = node(Expr::Kind::Group);
            group->target = expression();
            expect(TokenKind::RParen, "')' to close the parenthesis");
            return members(std::move(group));
        }
        case TokenKind::Name: return name();
        default: throw SyntaxError("expected a value");
        }
    }

    ExprPtr name() {
        const Token& t = tokens_[pos_++];
        const Reserved* r = reserved(t);
        if (!r) {
            ExprPtr v = node(Expr::Kind::Variable);
            v->name = t.text;
            return members(std::move(v));
        }
        switch (r->word) {
        case Word::True: return literal(true);
        case Word::False: return literal(false);
        case Word::Empty: return literal(Variant());
        case Word::Null: return literal(Variant::null());
        case Word::Nothing: return literal(Variant::nothing());
        case Word::Print: throw SyntaxError("expected a value");
        case Word::Function: break;
        }
        expect(TokenKind::LParen, std::string("'(' after ") + r->spelling);
        ExprPtr call = node(Expr::Kind::Call);
        call->builtin = r->builtin;
        call->name = r->spelling;
        call->parts = argumentsInParens(r->spelling);
        // Arguments left out between commas count too, so CInt(,) has two and is refused.
        int n = static_cast<int>(call->parts.size());
        if (r->maxArgs < 0 && n < r->minArgs)
            throw SyntaxError("expected at least " + std::to_string(r->minArgs) + " arguments to " + r->spelling);
        if (r->maxArgs >= 0 && (n < r->minArgs || n > r->maxArgs))
            throw SyntaxError("expected " + std::to_string(r->minArgs) + " argument" + (r->minArgs == 1 ? "" : "s") + " to " +
                              r->spelling);
        return members(std::move(call));
    }

    // ".name" and ".name(args)" after a value, each called on what the previous one answered.
    ExprPtr members(ExprPtr e) {
        // Each turn wraps the value read so far as the target of the next member, so the last
        // member of a.b.c is the root of the tree.
        while (at(TokenKind::Dot)) {
            ++pos_;
            if (!at(TokenKind::Name)) throw SyntaxError("expected a member name after '.'");
            ExprPtr m = node(Expr::Kind::Member);
            m->name = tokens_[pos_++].text;
            m->target = std::move(e);
            if (at(TokenKind::LParen)) {
                ++pos_;
                m->parts = argumentsInParens(m->name);
            }
            e = std::move(m);
        }
        return e;
    }

    ExprPtr number(bool negative) {
        const Token& t = tokens_[pos_++];
        // The sign is joined to the digits before conversion because 2147483648 alone does not fit
        // in an int32_t, while -2147483648 does.
        std::string digits = (negative ? "-" : "") + t.text;
        const char* first = digits.data();
        const char* last = first + digits.size();
        if (t.kind == TokenKind::Integer) {
            int32_t v = 0;
            auto [end, ec] = std::from_chars(first, last, v);
            if (ec != std::errc() || end != last)
                throw SyntaxError("expected an integer from -2147483648 to 2147483647 (write " + digits +
                                  ".0 for a decimal)");
            return literal(v);
        }
        double v = 0;
        // from_chars ignores the locale, so the point is the decimal mark everywhere. A value too
        // large for a double, such as 1e999, sets ec.
        auto [end, ec] = std::from_chars(first, last, v);
        if (ec != std::errc() || end != last) throw SyntaxError("expected a decimal within the range of R8");
        return literal(v);
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
};

}  // namespace

// The statement owns its nodes and copies of its names and texts, so it may outlive both the line
// and the parser.
Statement parseLine(std::string_view line) { return Parser(tokenize(line)).statement(); }

}  // namespace quellon::qapsh
