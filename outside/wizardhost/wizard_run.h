#pragma once
// One run of the configuration wizard: creates the plug-ins by progID, pages
// through their panels (a plug-in whose hasNextPanel or hasPrevPanel is false
// is left, backwards into the previous one's last panel), shows the summary,
// runs the work, joins the plug-ins' lines and writes the application's
// initialization file, then kills the plug-ins. Views (the Qt window, the
// replay) follow it through Events.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "outside/wizardhost/host_settings.h"
#include "platform/automation/classinfo.h"
#include "platform/ui/ui_services.h"
#include "wizard/contract/wizard_plugin.h"

namespace quellon::wizardhost {

struct Events {
    std::function<void(const std::string& progId, int panel)> panel;
    std::function<void(const std::vector<std::string>& lines)> summary;
    std::function<void(const std::string& title, int32_t code)> work;
    std::function<void(const std::filesystem::path& file)> written;
};

class WizardRun {
public:
    enum class Stage { Panels, Summary, Done };

    // Creates and initializes the plug-ins; std::runtime_error names a progID
    // that is not registered or is no wizard plug-in.
    WizardRun(const HostSettings& settings, const std::filesystem::path& settingsFolder,
              const std::vector<std::pair<std::string, std::string>>& initValues, std::filesystem::path out,
              ui::UiServices& ui, Events events);
    ~WizardRun();

    void next();
    void back();
    // On the summary: runs the work, writes the file, kills the plug-ins.
    // std::runtime_error (nothing written) when a plug-in's lines fail.
    void finish();

    Stage stage() const { return stage_; }
    // The plug-in whose panels are in front (during Panels).
    ui::Form& form();
    const std::string& progId() const { return plugins_.at(current_).progId; }
    std::vector<std::string> summary();

    // Joins the plug-ins' texts: those that begin with key lines first, a
    // blank line between parts.
    static std::string join(std::vector<std::string> parts);

private:
    struct Plugin {
        std::string progId;
        Ref<Object> object;
        wizard::IWizardPlugin* contract;
        wizard::IWizardForm* view;
    };
    void showPanel();
    void kill();

    std::vector<Plugin> plugins_;
    Ref<Object> globals_, initList_, settingsTable_;
    std::filesystem::path out_;
    Events events_;
    size_t current_ = 0;
    Stage stage_ = Stage::Panels;
};

// Writes a file only its owner can read: it holds passwords.
void writePrivateFile(const std::filesystem::path& file, const std::string& text);

}  // namespace quellon::wizardhost
