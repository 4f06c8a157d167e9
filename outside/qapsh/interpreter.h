#pragma once
// qapsh's script language: one statement a line, run as soon as it is read.
//
//   t = CreateObject("QApLib.HTable")   ' objects are created through the registry
//   s = GetObject("!{...}")             ' a running object, by its name in the running object table
//   t.add "key", Array(1, 2.5, "a")     ' a method; or t.add("key", ...)
//   t.count n                           ' n is passed by reference: it receives the count
//   n = t.count                         ' the result, or the trailing out-parameter
//   req.query = "id=7"                  ' property put; x = req.query reads it
//   print "n=" & n                      ' one line: I4 2, Text "a", Array(0 to 1) [...]
//
// Values: "text" ("" is a quote), integers (I4), decimals (R8), True, False,
// Empty, Null, Nothing, Array(...), Grid(rows, cols, values row by row, or
// none for a grid of Empty), CInt CLng CDbl CCur CBool CDate (the automation
// conversions), Chr(n) (the character of Unicode code point n) and "&"
// joining texts. Members are called on results too: m.sender.count. An empty
// place between commas leaves an argument out: f(a, , c). Names of variables,
// members and reserved words are matched without regard to case; reserved
// words cannot be variables. A variable never set reads as Empty.
//
// A plain variable given as an argument is passed by reference and holds what
// the member wrote there afterwards; anything else, "(x)" included, is passed
// by value. Parentheses around the whole argument list change nothing:
// "t.count(n)" and "t.count n" both pass n by reference. "'" and "#" start
// a comment outside texts.
//
// Everything goes to the one output stream, in order, one line per event:
//   - print writes the value (value_printer.h);
//   - a statement that fails writes "Failure 0xHHHHHHHH description" (a
//     failure without an automation code is reported as E_FAIL);
//   - a line that cannot be read writes "Failure line N: expected ..." and
//     runs none of it.
// An assignment that fails leaves its variable as it was; the script goes on
// either way, and run() answers 1 when any line failed, else 0.
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "outside/qapsh/syntax.h"
#include "platform/automation/variant.h"
#include "platform/text/casefold.h"

namespace quellon::qapsh {

class Interpreter {
public:
    explicit Interpreter(std::ostream& out) : out_(out) {}

    // Reads and runs one line (numbered from 1); false when it failed.
    bool runLine(std::string_view line, int lineNumber);
    // Runs every line of the script; the exit status.
    int run(std::istream& script);

    // What a variable holds (Empty when it was never set).
    Variant variable(std::string_view name) const;

private:
    void execute(const Statement& s);
    Variant evaluate(const Expr& e);
    Variant callBuiltin(const Expr& e);
    // Arguments for a member call: plain variables by reference, the rest by value.
    std::vector<Variant> arguments(const std::vector<ExprPtr>& exprs);
    Variant& slot(const std::string& name);

    std::ostream& out_;
    // Node-based, so references handed to a callee stay valid while others are added.
    std::unordered_map<std::string, Variant, text::IHash, text::IEqual> variables_;
};

}  // namespace quellon::qapsh
