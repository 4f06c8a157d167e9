#pragma once
// UiServices for tests: answers come from a script queued in advance, and every
// box, dialog and cursor change is recorded. A box that finds no scripted
// answer fails the call (std::logic_error), so an unexpected box is never
// answered by chance. sleep() moves a test clock installed for the life of the
// object instead of waiting; processEvents() runs the test's hook.
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/ui/ui_services.h"

namespace quellon::ui {

class ScriptedUi final : public UiServices {
public:
    struct Shown {
        std::string text;
        std::string caption;  // empty for showMessage
        Buttons buttons = Buttons::Ok;
        Icon icon = Icon::None;
    };

    ScriptedUi();
    ~ScriptedUi() override;

    // ---- the script ----
    void answer(Answer a) { answers_.push_back(a); }
    void input(std::optional<std::string> text) { inputs_.push_back(std::move(text)); }
    void file(std::optional<std::string> path) { files_.push_back(std::move(path)); }
    std::function<void()> onProcessEvents;
    std::function<void(std::chrono::milliseconds)> onSleep;
    std::function<void(const Shown&)> onShown;  // as each message or box appears

    // ---- what happened ----
    std::vector<Shown> shown;               // messages and message boxes, in order
    std::vector<FileDialog> fileDialogs;    // the requests, in order
    std::vector<Cursor> cursors;            // every change
    std::chrono::milliseconds slept{0};     // the sum of pauses
    int processed = 0;                      // processEvents calls
    // The texts shown, in order.
    std::vector<std::string> texts() const;
    os::Clock::time_point now() const { return now_; }

    // ---- UiServices ----
    void showMessage(const std::string& text) override;
    Answer messageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon) override;
    std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& value) override;
    std::optional<std::string> openFile(const FileDialog& dialog) override;
    std::optional<std::string> saveFile(const FileDialog& dialog) override;
    void setCursor(Cursor cursor) override { cursors.push_back(cursor); }
    void processEvents() override;
    void sleep(std::chrono::milliseconds duration) override;

private:
    std::deque<Answer> answers_;
    std::deque<std::optional<std::string>> inputs_;
    std::deque<std::optional<std::string>> files_;
    os::Clock::time_point now_;
};

}  // namespace quellon::ui
