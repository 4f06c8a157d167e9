/*
 * Runs a script line by line against automation objects and writes the results and failures to one
 * stream. run() hands each line to runLine(), which parses it, executes it and turns an exception
 * into one line of output, so the script goes on. execute() carries out the statement and
 * evaluate() works out expressions recursively; both reach objects through invokeMember(). The
 * variables are the state shared between lines: arguments() passes references to them, so a called
 * member can write into them directly.
 */
#include "outside/qapsh/interpreter.h"

#include "outside/qapsh/parser.h"
#include "outside/qapsh/value_printer.h"
#include "platform/automation/factory.h"
#include "platform/rot/rot.h"

namespace quellon::qapsh {
namespace {

// The object's answer, never a reference into the callee.
Variant invokeMember(const Variant& target, const std::string& name, CallKind kind, Args args) {
    // A copy of the reference keeps the object alive should a by-reference
    // argument overwrite the variable that held it.
    Ref<Object> object(&objectOf(target, name));
    // args is handed on as it came, so by-reference arguments write straight into the script's
    // variables.
    Variant result = object->invokeByName(name, kind, args);
    if (result.isByRef()) return result.deref();
    return result;
}

// Expects the two sizes first and then the values. Grid(2, 3, ...) spans 0 to 1 by 0 to 2, so it
// takes six values, or none. The values are moved out, which leaves the caller's vector spent.
Variant grid(std::vector<Variant>& values) {
    int32_t rows = values[0].toI4();
    int32_t cols = values[1].toI4();
    if (rows < 0 || cols < 0)
        throw AutomationError(E_INVALIDARG, "Grid(" + std::to_string(rows) + ", " + std::to_string(cols) +
                                                "): the numbers of rows and columns cannot be negative");
    SafeArray a = SafeArray::matrix(0, rows - 1, 0, cols - 1);
    size_t given = values.size() - 2;
    // No values gives a grid of Empty to be filled in later.
    if (given != 0 && given != a.size())
        throw AutomationError(DISP_E_BADPARAMCOUNT, "Grid(" + std::to_string(rows) + ", " + std::to_string(cols) + ") takes " +
                                                        std::to_string(a.size()) + " values, got " + std::to_string(given));
    for (size_t i = 0; i < given; ++i) a.elements()[i] = std::move(values[i + 2]);
    return Variant(std::move(a));
}

Variant chr(const Variant& code) {
    // The range D800 to DFFF holds surrogates, which are not characters and have no valid UTF-8
    // form.
    int32_t n = code.toI4();
    if (n < 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
        throw AutomationError(E_INVALIDARG, "Chr(" + std::to_string(n) + "): not a Unicode character code");
    std::string s;
    text::appendUtf8(s, static_cast<char32_t>(n));
    return Variant(std::move(s));
}

}  // namespace

int Interpreter::run(std::istream& script) {
    bool anyFailed = false;
    std::string line;
    for (int n = 1; std::getline(script, line); ++n) {
        std::string_view code = line;
        if (n == 1 && code.starts_with("\xEF\xBB\xBF")) code.remove_prefix(3);  // a byte order mark from an editor
        if (!runLine(code, n)) anyFailed = true;
    }
    return anyFailed ? 1 : 0;
}

// The line is parsed completely before anything runs, so a syntax error has no side effects. The
// handler for std::exception comes last, as it would otherwise catch the more specific errors
// derived from it.
bool Interpreter::runLine(std::string_view line, int lineNumber) {
    bool ok = false;
    try {
        execute(parseLine(line));
        ok = true;
    } catch (const SyntaxError& e) {
        out_ << "Failure line " << lineNumber << ": " << e.what() << '\n';
    } catch (const AutomationError& e) {
        out_ << "Failure " << hresultText(e.code()) << ' ' << e.description() << '\n';
    } catch (const std::exception& e) {
        out_ << "Failure " << hresultText(E_FAIL) << ' ' << e.what() << '\n';
    }
    // Line by line, so a deliverable that brings the process down leaves what came before it.
    out_.flush();
    return ok;
}

// Uses find rather than the index operator, so that reading an unknown name does not create it.
Variant Interpreter::variable(std::string_view name) const {
    auto it = variables_.find(name);
    return it == variables_.end() ? Variant() : it->second;
}

// Creates the variable as Empty when it is new, so a member can fill a variable the script has
// never set.
Variant& Interpreter::slot(const std::string& name) { return variables_[name]; }

void Interpreter::execute(const Statement& s) {
    switch (s.kind) {
    case Statement::Kind::Blank: return;
    case Statement::Kind::Print: out_ << printValue(evaluate(*s.value)) << '\n'; return;
    case Statement::Kind::Assign: {
        // Evaluated before slot() is called: when this throws, the variable keeps its value, or is
        // not created at all.
        Variant v = evaluate(*s.value);
        slot(s.variable) = std::move(v);
        return;
    }
    case Statement::Kind::Call: {
        Variant target = evaluate(*s.target);
        std::vector<Variant> args = arguments(s.args);
        invokeMember(target, s.member, Method, args);
        return;
    }
    case Statement::Kind::Put: {
        Variant target = evaluate(*s.target);
        std::vector<Variant> args = arguments(s.args);
        // The new value goes last, after any index arguments, where a property put expects it.
        args.push_back(evaluate(*s.value));
        invokeMember(target, s.member, PropertyPut, args);
        return;
    }
    }
}

std::vector<Variant> Interpreter::arguments(const std::vector<ExprPtr>& exprs) {
    std::vector<Variant> args;
    args.reserve(exprs.size());
    for (const ExprPtr& e : exprs) {
        // Only a bare variable matches. "(x)" arrives as a Group and falls through to evaluate(),
        // which yields a copy, so the member cannot change x.
        if (e->kind == Expr::Kind::Variable) args.push_back(Variant::byRef(slot(e->name)));
        else if (e->kind == Expr::Kind::Missing) args.push_back(Variant::missing());
        else args.push_back(evaluate(*e));
    }
    return args;
}

Variant Interpreter::evaluate(const Expr& e) {
    switch (e.kind) {
    case Expr::Kind::Literal: return e.value;
    case Expr::Kind::Missing: return Variant::missing();
    case Expr::Kind::Variable: return variable(e.name);
    case Expr::Kind::Group: return evaluate(*e.target);
    case Expr::Kind::Concat: {
        std::string joined;
        for (const ExprPtr& part : e.parts) joined += evaluate(*part).toText();
        return Variant(std::move(joined));
    }
    case Expr::Kind::Call: return callBuiltin(e);
    case Expr::Kind::Member: {
        Variant target = evaluate(*e.target);
        std::vector<Variant> args = arguments(e.parts);
        // A script cannot tell a method from a property read, so it asks for either.
        return invokeMember(target, e.name, MethodOrGet, args);
    }
    }
    return Variant();
}

// Arguments are evaluated to values, plain variables included, so a built-in cannot write to them.
// The cases index values without a check and rely on the expression carrying enough arguments.
Variant Interpreter::callBuiltin(const Expr& e) {
    std::vector<Variant> values;
    values.reserve(e.parts.size());
    for (const ExprPtr& p : e.parts) values.push_back(evaluate(*p));
    switch (e.builtin) {
    case Builtin::CreateObject: return Variant(createObject(values[0].toText()));
    case Builtin::GetObject: return Variant(rot::getObject(values[0].toText()));
    case Builtin::Array: return makeArray(std::move(values));
    case Builtin::Grid: return grid(values);
    case Builtin::CInt: return Variant(values[0].toI2());
    case Builtin::CLng: return Variant(values[0].toI4());
    case Builtin::CDbl: return Variant(values[0].toR8());
    case Builtin::CCur: return Variant(values[0].toCurrency());
    case Builtin::CBool: return Variant(values[0].toBool());
    case Builtin::CDate: return Variant(values[0].toDate());
    case Builtin::Chr: return chr(values[0]);
    }
    return Variant();
}

}  // namespace quellon::qapsh
