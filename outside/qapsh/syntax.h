#pragma once
// The parsed form of one script line.
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/variant.h"

namespace quellon::qapsh {

enum class Builtin { CreateObject, GetObject, Array, Grid, CInt, CLng, CDbl, CCur, CBool, CDate, Chr };

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    enum class Kind {
        Literal,   // value
        Missing,   // an argument left out between commas
        Variable,  // name
        Group,     // "(inner)": the inner value, never a reference to a variable
        Concat,    // parts joined with "&"
        Call,      // a built-in function: builtin(parts)
        Member,    // target.name(parts)
    };
    Kind kind = Kind::Literal;
    Variant value;
    std::string name;
    Builtin builtin = Builtin::CreateObject;
    ExprPtr target;  // Member: the object; Group: the inner expression
    std::vector<ExprPtr> parts;
};

struct Statement {
    enum class Kind {
        Blank,   // nothing but white space or a comment
        Print,   // print value
        Assign,  // variable = value
        Call,    // target.member args
        Put,     // target.member(args) = value
    };
    Kind kind = Kind::Blank;
    std::string variable;
    ExprPtr target;
    std::string member;
    std::vector<ExprPtr> args;
    ExprPtr value;
};

}  // namespace quellon::qapsh
