#pragma once
// Reads one line of the script language into a Statement.
#include <string_view>

#include "outside/qapsh/lexer.h"
#include "outside/qapsh/syntax.h"

namespace quellon::qapsh {

// Throws SyntaxError saying what was expected where the line went wrong.
Statement parseLine(std::string_view line);

}  // namespace quellon::qapsh
