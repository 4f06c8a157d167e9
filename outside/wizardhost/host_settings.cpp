/*
 * Turns settings text into the key/value pairs and plug-in list of a HostSettings. The reader
 * loads the file whole and passes its text on to the parser, which goes through the lines once and
 * lets the section last named decide how each one is read. The first bad line throws, so a caller
 * gets a complete result or nothing.
 */
#include "outside/wizardhost/host_settings.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/text/casefold.h"

namespace quellon::wizardhost {
namespace {

std::string trim(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

HostSettings parseHostSettings(std::string_view text, const std::string& fileName) {
    HostSettings out;
    enum { None, Values, Plugins } section = None;
    std::istringstream in{std::string(text)};
    std::string raw;
    int number = 0;
    auto fail = [&](const std::string& why) {
        throw std::runtime_error(fileName + ":" + std::to_string(number) + ": " + why);
    };
    while (std::getline(in, raw)) {
        ++number;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            // A lone "[" fails here as well, its last character being the bracket itself, so
            // size() - 2 below can't drop under zero.
            if (line.back() != ']') fail("a section name without its closing bracket");
            const std::string name = line.substr(1, line.size() - 2);
            if (text::iequals(name, "wizardInitList")) section = Values;
            else if (text::iequals(name, "Plugins")) section = Plugins;
            else fail("unknown section [" + name + "]");
            continue;
        }
        if (section == None) fail("a line before the first section");
        if (section == Plugins) {
            if (line.find_first_of(" \t=") != std::string::npos) fail("a progID is one word: '" + line + "'");
            out.plugins.push_back(line);
            continue;
        }
        // Only the first '=' splits and only the key is trimmed again: "a = b=c" gives "a" and "
        // b=c". A repeated key adds another pair.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) fail("expected key=value, not '" + line + "'");
        out.values.emplace_back(trim(line.substr(0, eq)), line.substr(eq + 1));
    }
    if (out.plugins.empty()) throw std::runtime_error(fileName + ": no plug-in under [Plugins]");
    return out;
}

HostSettings readHostSettings(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file.string() + ": cannot be read");
    std::stringstream s;
    s << in.rdbuf();
    return parseHostSettings(s.str(), file.string());
}

}  // namespace quellon::wizardhost
