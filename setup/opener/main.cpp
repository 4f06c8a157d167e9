// FileOpener: opens one document, folder or web address with the desktop's
// opener. The argument text is the command line after the program's name:
// the arguments joined by single blanks, so a path with blanks given without
// quotes is still one name. It goes to the opener unchanged as one argument,
// never through a shell. No argument opens nothing; the exit code is 0 in
// every case, without waiting for what shows the file.
#include <string>

#include "platform/os/programs.h"

int main(int argc, char** argv) {
    if (argc < 2) return 0;
    std::string target = argv[1];
    for (int i = 2; i < argc; ++i) target += std::string(" ") + argv[i];
    quellon::os::openWithDesktop(target);
    return 0;
}
