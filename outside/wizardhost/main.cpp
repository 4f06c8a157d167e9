// quellon-wizard: the configuration-wizard host.
//   quellon-wizard [--settings FILE] [--app FILE] --out FILE [--replay FILE|- [--show]]
#include <fstream>
#include <iostream>

#include "outside/appserver/init_file.h"
#include "outside/wizardhost/main_window.h"
#include "outside/wizardhost/replay.h"

namespace fs = std::filesystem;
using namespace quellon::wizardhost;

namespace {

int usage() {
    std::cerr << "usage: quellon-wizard [--settings FILE] [--app FILE] --out FILE [--replay FILE|- [--show]]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string settingsFile = "Wizard.ini", appFile, outFile, replayFile;
    bool replaying = false, show = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i past the word it returns, so the loop never takes a value for an option; "--out
        // --show" names a file called "--show".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        try {
            if (a == "--settings") settingsFile = value();
            else if (a == "--app") appFile = value();
            else if (a == "--out") outFile = value();
            else if (a == "--show") show = true;
            else if (a == "--replay") replayFile = value(), replaying = true;
            else return usage();
        } catch (const std::invalid_argument& e) {
            std::cerr << "quellon-wizard: " << e.what() << "\n";
            return usage();
        }
    }
    // --out is the one option that must be given. Misuse ends with 2, a file that can't be read
    // with 1.
    if (outFile.empty()) return usage();
    ReplaySetup setup;
    try {
        setup.settings = readHostSettings(settingsFile);
        // Made absolute first because the parent of a bare "Wizard.ini" would be an empty path;
        // this way it is the current directory.
        setup.folder = fs::absolute(settingsFile).parent_path();
        // Lines without '=' or with nothing before it are skipped without an error; "a=b=c" gives
        // "a" and "b=c".
        if (!appFile.empty())
            for (const std::string& line : readInitFile(appFile).initValues)
                if (size_t eq = line.find('='); eq != std::string::npos && eq > 0)
                    setup.initValues.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        setup.out = outFile;
    } catch (const std::exception& e) {
        std::cerr << "quellon-wizard: " << e.what() << "\n";
        return 1;
    }
    if (!replaying || show) {
        // runWindow opens the script by name, so standard input can serve only a replay without a
        // window. With --show alone the name is empty and the wizard runs by hand.
        if (replayFile == "-") return usage();
        return runWindow(setup, replayFile, argc, argv);
    }
    if (replayFile == "-") return replay(setup, std::cin, std::cout, std::cerr);
    std::ifstream in(replayFile);
    if (!in) {
        std::cerr << "quellon-wizard: " << replayFile << ": cannot be read\n";
        return 1;
    }
    return replay(setup, in, std::cout, std::cerr);
}
