// libFuzzer target for the script host's parser: every line of the input reads
// into a statement or gives SyntaxError; a statement read is whole (members
// and groups have their object, a statement of each kind its parts) and reads
// the same a second time.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "outside/qapsh/lexer.h"
#include "outside/qapsh/parser.h"

using namespace quellon::qapsh;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// A shape of the tree: kinds, names and child counts, depth first.
void shape(const Expr* e, std::string& out) {
    if (!e) {
        out += '-';
        return;
    }
    out += std::to_string(static_cast<int>(e->kind)) + e->name + "(";
    switch (e->kind) {
    case Expr::Kind::Member: check(e->target != nullptr); break;
    case Expr::Kind::Group: check(e->target != nullptr); break;
    case Expr::Kind::Variable: check(!e->name.empty()); break;
    default: break;
    }
    shape(e->target.get(), out);
    for (const ExprPtr& p : e->parts) shape(p.get(), out);
    out += ")";
}

std::string shape(const Statement& s) {
    std::string out = std::to_string(static_cast<int>(s.kind)) + s.variable + "|" + s.member + "|";
    switch (s.kind) {
    case Statement::Kind::Print: check(s.value != nullptr); break;
    case Statement::Kind::Assign: check(!s.variable.empty() && s.value != nullptr); break;
    case Statement::Kind::Call: check(s.target != nullptr && !s.member.empty()); break;
    case Statement::Kind::Put: check(s.target != nullptr && !s.member.empty() && s.value != nullptr); break;
    case Statement::Kind::Blank: break;
    }
    shape(s.target.get(), out);
    for (const ExprPtr& a : s.args) shape(a.get(), out);
    shape(s.value.get(), out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (true) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        std::string first;
        try {
            first = shape(parseLine(line));
        } catch (const SyntaxError& e) {
            check(*e.what() != '\0');
        }
        if (!first.empty()) check(shape(parseLine(line)) == first);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return 0;
}
