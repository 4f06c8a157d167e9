#pragma once
// An installer package: properties, actions (library, export, kind), the
// install and uninstall sequences, message texts and tables. The format is
// described in README.md.
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/casefold.h"

namespace quellon::installer_host {

// A package that cannot be read; the message names the line.
struct PackageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Action {
    enum Kind { Immediate, Deferred, Rollback } kind = Immediate;
    std::filesystem::path library;
    std::string entry;
    bool ignoreFailure = false;  // "continue": a failure does not end the installation
};

struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

struct Package {
    std::map<std::string, std::string> properties;  // names are case-sensitive, as the installer's
    std::map<std::string, Action> actions;
    std::vector<std::string> installSequence;
    std::vector<std::string> uninstallSequence;
    std::map<int32_t, std::string> messages;        // number -> template
    std::map<std::string, Table> tables;
};

// Relative library paths are taken from baseDir (the package file's folder).
Package parsePackage(std::string_view text, const std::filesystem::path& baseDir);
Package loadPackage(const std::filesystem::path& file);

}  // namespace quellon::installer_host
