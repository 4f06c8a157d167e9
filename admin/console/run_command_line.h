#pragma once
// The process runner: starts a command line as a new process, without a
// shell, and waits for its end (its exit code) or only for its start (0).
// The command line is split into arguments as a Windows program splits its
// own: blanks separate, double quotes group, backslashes escape quotes only.
#include <string>
#include <vector>

namespace console {

std::vector<std::string> splitCommandLine(const std::string& commandLine);
// The errno of a failed start (2 for a missing program); minimized is a wish
// the desktop may ignore.
int runCommandLine(const std::string& commandLine, bool minimized, bool wait);

}  // namespace console
