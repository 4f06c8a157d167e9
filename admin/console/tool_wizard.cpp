/*
 * Checks what the operator entered for a new tool and hands it on as ToolFields. A passed check in
 * addClicked sets the marker that fields() tests, so fields() stays empty until then.
 */
#include "admin/console/tool_wizard.h"

#include "admin/console/app_wizard.h"

namespace console {

bool ToolWizard::addClicked() {
    // The first empty field wins, so the operator sees one message at a time.
    const char* missing = displayName.empty()   ? "Field Display Name cannot be empty."
                          : description.empty() ? "Field Description cannot be empty."
                          : executable.empty()  ? "Field Executable File cannot be empty."
                                                : nullptr;
    if (missing) {
        ui_.showMessage(missing);
        return false;
    }
    result = 1;
    return true;
}

void ToolWizard::browseClicked() {
    quellon::ui::FileDialog d{"Select Executable File...", {}, {}, "exe",
                              "Plug-in Executable File (*.exe)|*.exe|All files (*.*)|*.*"};
    if (executable.empty()) {
        d.initialFolder = installFolder();
    } else {
        d.fileName = executable;
        // "C:\Tools\a.exe" opens in "C:\Tools"; a bare "a.exe" has no separator and gives an empty
        // folder.
        const size_t cut = executable.find_last_of("\\/");
        d.initialFolder = cut == std::string::npos ? std::string() : executable.substr(0, cut);
    }
    if (auto picked = ui_.openFile(d)) executable = *picked;
}

std::optional<ToolFields> ToolWizard::fields() const {
    if (result != 1) return std::nullopt;
    // Index 0 of runTypes is the waiting choice.
    return ToolFields{displayName, description, executable, runType == 0};
}

}  // namespace console
