#pragma once
// The wizard host for end-to-end tests: its replay read from a pipe, so that
// a test can act between two commands, as the operator does between two
// clicks; and commands run to their end with their output.
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace quellon::wizardhost {

struct Ran {
    int status;
    std::string output;
};

// Runs a shell command; its standard output and error together.
Ran run(const std::string& command);
// Runs it and throws its output when it fails.
void must(const std::string& command);

// A fresh folder for one wizard run on a demo company: the ERP server built
// into it from the manifest (QUELLON_ERP_DIR), a registry and runtime folder
// of its own with the deliverables registered, the wizard's settings and
// localization file of outside/wizardhost/demo, and the application's folder
// (the wizard's, the settings plug-in's default) naming the templates of the
// demo application and holding its texts.
struct FreshWizard {
    std::string erpTool, manifest, regTool, deliverables, sourceDir;
    std::string settings;     // "Wizard.ini"
    std::string application;  // "backoffice": demo/backoffice/templates and texts.txt
};
std::filesystem::path prepareFreshWizard(const std::string& prefix, const FreshWizard& fresh);

// How many data rows of a table that erpstore dumped begin with the prefix.
size_t dumpedRows(const std::string& dumped, const std::string& prefix = "");

class LiveWizard {
public:
    LiveWizard(const std::string& program, const std::filesystem::path& settings, const std::filesystem::path& out);
    ~LiveWizard();
    LiveWizard(const LiveWizard&) = delete;
    LiveWizard& operator=(const LiveWizard&) = delete;

    void send(const std::string& commands);
    // Reads the wizard's lines until one equals `line`; false at the end of its output.
    bool waitFor(const std::string& line);
    // Ends the script and waits for the wizard: its exit status.
    int finish();

    std::string output;

private:
    pid_t pid_ = -1;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
};

}  // namespace quellon::wizardhost
