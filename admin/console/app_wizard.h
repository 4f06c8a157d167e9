#pragma once
// The application registration wizard (T_App): the fields the operator types,
// the checks of "&Register", the file browser that starts in the install
// folder, and the result marker (1 confirmed, 0 cancelled).
#include <optional>
#include <string>

#include "platform/ui/ui_services.h"

namespace console {

// InstallPath of HKEY_LOCAL_MACHINE\Software\Dravonix\Quellon without one
// trailing slash or backslash; empty when missing.
std::string installFolder();

class AppWizard {
public:
    explicit AppWizard(quellon::ui::UiServices& ui) : ui_(ui) {}

    std::string appKey, displayName, fileName;
    int startupType = 2;  // 1 Automatic, 2 Manual, 3 Disabled
    int result = 0;

    // Before each showing: empty fields, Manual, marker 0.
    void reset();
    // "&Register": true when the wizard closes confirmed.
    bool registerClicked();
    void cancelClicked() { result = 0; }
    // "...": the picked file goes into the path field.
    void browseClicked();
    // Where Enter in a field moves the focus: 0 key, 1 display name, 2 path, 3 "&Automatic".
    static int nextField(int field) { return field < 3 ? field + 1 : field; }

private:
    quellon::ui::UiServices& ui_;
    std::optional<std::string> initialFolder_;  // set at the first browse, kept after
};

}  // namespace console
