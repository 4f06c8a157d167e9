// quellon-installer <package> install|uninstall [NAME=value ...]
#include <iostream>

#include "outside/installer/installation.h"

int main(int argc, char** argv) {
    using namespace quellon::installer_host;
    // argv[2] is read just when it exists; otherwise the empty mode leads to the usage text.
    const std::string mode = argc >= 3 ? argv[2] : "";
    if (mode != "install" && mode != "uninstall") {
        std::cerr << "usage: quellon-installer <package> install|uninstall [NAME=value ...]\n";
        return 2;
    }
    try {
        Installation installation(loadPackage(argv[1]), std::cout);
        for (int i = 3; i < argc; ++i) {
            std::string arg = argv[i];
            // The first '=' separates, so A=b=c sets A to b=c. Settings override the package's own
            // properties, and NAME= removes one.
            size_t eq = arg.find('=');
            if (eq == 0 || eq == std::string::npos) {
                std::cerr << "quellon-installer: expected NAME=value, not '" << arg << "'\n";
                return 2;
            }
            installation.setProperty(arg.substr(0, eq), arg.substr(eq + 1));
        }
        // Status 1 means the run failed; 2 means the arguments or the package were unusable.
        return installation.run(mode == "install") == 0 ? 0 : 1;
    } catch (const PackageError& e) {
        std::cerr << "quellon-installer: " << e.what() << "\n";
        return 2;
    }
}
