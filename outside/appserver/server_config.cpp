#include "outside/appserver/server_config.h"

#include <fstream>
#include <stdexcept>

#include "platform/text/casefold.h"

namespace text = quellon::text;

ServerConfig readServerConfig(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read the configuration file " + file.string());
    ServerConfig config;
    std::string section, raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string_view line = text::trim(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = std::string(line.substr(1, line.size() - 2));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            throw std::runtime_error(file.string() + ":" + std::to_string(lineNo) + ": expected name=value");
        std::string key(text::trim(line.substr(0, eq)));
        std::string value(text::trim(line.substr(eq + 1)));
        if (text::iequals(section, "Applications")) {
            std::filesystem::path p(value);
            if (p.is_relative()) p = file.parent_path() / p;
            config.applications.push_back({key, p});
        } else if (text::iequals(section, "Server") && text::iequals(key, "ExpiryCheckSeconds")) {
            config.expiryCheckSeconds = std::max(1, std::atoi(value.c_str()));
        } else if (text::iequals(section, "Server") && text::iequals(key, "LoadDelayMs")) {
            config.loadDelayMs = std::max(0, std::atoi(value.c_str()));
        } else {
            throw std::runtime_error(file.string() + ":" + std::to_string(lineNo) + ": unknown setting " + key);
        }
    }
    return config;
}
