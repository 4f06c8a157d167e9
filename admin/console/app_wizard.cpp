/*
 * Checks and stores what the operator enters to register an application. reset prepares the fields
 * before each showing, and registerClicked sets the marker to 1 only when the fields are filled
 * and the file exists.
 */
#include "admin/console/app_wizard.h"

#include <filesystem>

#include "platform/registry/registry.h"

namespace console {

std::string installFolder() {
    try {
        auto v = quellon::registry::Registry::system().text("HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon", "InstallPath");
        if (!v) return {};
        std::string s = *v;
        // Only one separator is removed, so a value ending in two keeps one.
        if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
        return s;
    } catch (const std::exception&) {
        return {};
    }
}

// The browse folder is not reset and survives from one showing to the next.
void AppWizard::reset() {
    appKey.clear();
    displayName.clear();
    fileName.clear();
    startupType = 2;
    result = 0;
}

bool AppWizard::registerClicked() {
    // Only the first empty field is reported, in the order key, name, file.
    const char* missing = appKey.empty()        ? "Field Application Key cannot be empty."
                          : displayName.empty() ? "Field Display Name cannot be empty."
                          : fileName.empty()    ? "Field Initialization File cannot be empty."
                                                : nullptr;
    if (missing) {
        ui_.showMessage(missing);
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) {
        ui_.showMessage("Initialization file\r\n" + fileName + "\r\ndoes not exist.");
        return false;
    }
    result = 1;
    return true;
}

void AppWizard::browseClicked() {
    quellon::ui::FileDialog d{"Select Application InitFile...", fileName, {}, "ini",
                              "Initialization file (*.ini)|*.ini|All files (*.*)|*.*"};
    // The registry is read once; even an empty result is kept.
    if (!initialFolder_) initialFolder_ = installFolder();
    d.initialFolder = *initialFolder_;
    if (auto picked = ui_.openFile(d)) fileName = *picked;
}

}  // namespace console
