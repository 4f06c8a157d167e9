#pragma once
// UiServices for objects that run outside any window (a script shell): boxes
// are printed to standard error and answered OK (Yes where there is no OK);
// dialogs are cancelled.
#include "platform/ui/ui_services.h"

namespace quellon::ui {

class StderrUi final : public UiServices {
public:
    void showMessage(const std::string& text) override;
    Answer messageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon) override;
    std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& value) override;
    std::optional<std::string> openFile(const FileDialog&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const FileDialog&) override { return std::nullopt; }
    void setCursor(Cursor) override {}
    void processEvents() override {}
    void sleep(std::chrono::milliseconds duration) override;
};

// The one instance for objects that were given no UiServices.
UiServices& stderrUi();

}  // namespace quellon::ui
