// qapsh: the script host of the system's stand-ins. Creates automation objects
// through the registry and calls their members by name, so tests and people
// can drive any deliverable from outside C++. The language is described in
// interpreter.h.
//
//   qapsh [script | -]     (no script, or "-": standard input)
//
// Exit status: 0 when every line ran, 1 when any line failed (its Failure line
// is on standard output), 2 when the script cannot be opened or the command
// line is wrong (the reason on standard error).
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "outside/qapsh/interpreter.h"

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
        std::cerr << "usage: qapsh [script | -]\n";
        return 2;
    }
    quellon::qapsh::Interpreter interpreter(std::cout);
    if (argc < 2 || std::string(argv[1]) == "-") return interpreter.run(std::cin);
    std::ifstream script(argv[1], std::ios::binary);
    if (!script) {
        std::cerr << "qapsh: cannot open " << argv[1] << ": " << std::strerror(errno) << '\n';
        return 2;
    }
    return interpreter.run(script);
}
