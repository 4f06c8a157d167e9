#pragma once
// The host without a window: a script of operator actions, one a line, each
// acted on as it arrives; every event goes out as one flushed line. Boxes are
// answered OK and printed as "message <text>".
#include <iosfwd>
#include <memory>
#include <string>

#include "outside/wizardhost/wizard_run.h"

namespace quellon::wizardhost {

// C escapes for one line of output: \\ \" \r \n \t and \xHH for other controls.
std::string escape(std::string_view text);
// Reads C escapes; an unknown escape stands for the character itself.
std::string unescape(std::string_view text);

// Boxes printed as "message <text>" and answered OK; dialogs cancelled.
class PrintingUi final : public ui::UiServices {
public:
    explicit PrintingUi(std::ostream& out) : out_(out) {}
    void showMessage(const std::string& text) override { print(text); }
    ui::Answer messageBox(const std::string& text, const std::string& caption, ui::Buttons buttons,
                          ui::Icon icon) override;
    std::optional<std::string> inputBox(const std::string&, const std::string& prompt,
                                        const std::string& value) override {
        print(prompt);
        return value;
    }
    std::optional<std::string> openFile(const ui::FileDialog&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const ui::FileDialog&) override { return std::nullopt; }
    void setCursor(ui::Cursor) override {}
    void processEvents() override {}
    void sleep(std::chrono::milliseconds) override {}

private:
    void print(const std::string& text);
    std::ostream& out_;
};

// Events printed one flushed line each; `written` set once the file is.
Events printingEvents(std::ostream& out, bool& written);
// Acts on one script line; std::exception for a line it cannot follow.
void act(WizardRun& run, std::string line, std::ostream& out);

struct ReplaySetup {
    HostSettings settings;
    std::filesystem::path folder;
    std::vector<std::pair<std::string, std::string>> initValues;
    std::filesystem::path out;
};

// 0 once the file is written; 1 when the script ends before, a command
// fails or the file cannot be written (the reason on `err`).
int replay(const ReplaySetup& setup, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace quellon::wizardhost
