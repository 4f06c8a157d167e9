#pragma once
// Starting programs the safe way: an argument vector handed to the program
// itself, never a command line for a shell, so no text in an argument can
// become a command.
#include <string>
#include <vector>

namespace quellon::os {

// Starts argv[0] (looked up in PATH when it has no slash) with argv and does
// not wait for it; it does not stay behind as a child of this process.
// 0 when it started, else the errno of the failure (ENOENT: no such program).
int startProgram(const std::vector<std::string>& argv);

// The desktop's opener for documents, folders and web addresses: the setting
// QUELLON_OPENER (a program), default xdg-open.
std::string desktopOpener();
// Hands the target unchanged, as one argument, to the desktop's opener.
int openWithDesktop(const std::string& target);

}  // namespace quellon::os
