/*
 * Prints messages and boxes to standard error and replies at once, so no caller waits for an
 * operator.
 */
#include "platform/ui/stderr_ui.h"

#include <cstdio>
#include <thread>

namespace quellon::ui {

void StderrUi::showMessage(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

Answer StderrUi::messageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    // Yes comes before Ok here: YesNoCancel gives Yes, OkCancel gives Ok.
    return buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel ? Answer::Yes : Answer::Ok;
}

std::optional<std::string> StderrUi::inputBox(const std::string& caption, const std::string& prompt,
                                              const std::string& value) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), prompt.c_str());
    // The preset value is returned as if it had been accepted.
    return value;
}

void StderrUi::sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

UiServices& stderrUi() {
    // Created on the first call, which C++ keeps to one thread.
    static StderrUi ui;
    return ui;
}

}  // namespace quellon::ui
