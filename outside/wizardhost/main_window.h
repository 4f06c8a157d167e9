#pragma once
// The wizard's window: the plug-ins' panels embedded one at a time with
// Back, Next and Cancel, then the summary and Finish, then the work's
// titles and codes and where the file went.
#include "outside/wizardhost/replay.h"

namespace quellon::wizardhost {

// Runs the window until it is closed: 0 when the file was written. With a
// replay file the script acts on the shown window, its events printed.
int runWindow(const ReplaySetup& setup, const std::string& replayFile, int argc, char** argv);

}  // namespace quellon::wizardhost
