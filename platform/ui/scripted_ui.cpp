/*
 * Plays the desktop for tests by taking replies from queues filled beforehand. Messages and boxes
 * are recorded and passed to onShown before an answer is looked up, so that hook can still queue
 * the answer. Time is a value held in the object, which the constructor puts behind the os clock
 * and sleep moves on.
 */
#include "platform/ui/scripted_ui.h"

#include <thread>

namespace quellon::ui {

// The installed clock captures this object, so the destructor must take it out again.
ScriptedUi::ScriptedUi() : now_(os::Clock::now()) {
    os::setClock([this] { return now_; });
}

ScriptedUi::~ScriptedUi() { os::setClock({}); }

std::vector<std::string> ScriptedUi::texts() const {
    std::vector<std::string> out;
    for (const auto& s : shown) out.push_back(s.text);
    return out;
}

void ScriptedUi::showMessage(const std::string& text) {
    shown.push_back({text, {}, Buttons::Ok, Icon::None});
    if (onShown) onShown(shown.back());
}

Answer ScriptedUi::messageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon) {
    shown.push_back({text, caption, buttons, icon});
    if (onShown) onShown(shown.back());
    // A box with only OK takes nothing from the queue.
    if (buttons == Buttons::Ok) return Answer::Ok;
    if (answers_.empty()) throw std::logic_error("unscripted message box: " + text);
    Answer a = answers_.front();
    answers_.pop_front();
    return a;
}

// A queued nullopt plays a cancelled box.
std::optional<std::string> ScriptedUi::inputBox(const std::string& caption, const std::string&, const std::string&) {
    if (inputs_.empty()) throw std::logic_error("unscripted input box: " + caption);
    auto a = inputs_.front();
    inputs_.pop_front();
    return a;
}

std::optional<std::string> ScriptedUi::openFile(const FileDialog& dialog) {
    fileDialogs.push_back(dialog);
    if (files_.empty()) throw std::logic_error("unscripted file dialog: " + dialog.title);
    auto a = files_.front();
    files_.pop_front();
    return a;
}

// Opening and saving share one queue and one record.
std::optional<std::string> ScriptedUi::saveFile(const FileDialog& dialog) { return openFile(dialog); }

void ScriptedUi::processEvents() {
    ++processed;
    if (onProcessEvents) onProcessEvents();
}

void ScriptedUi::sleep(std::chrono::milliseconds duration) {
    slept += duration;
    now_ += duration;
    // A token of real time, so that a loop of pauses lets other threads run.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Runs last, so the hook already sees the later time.
    if (onSleep) onSleep(duration);
}

}  // namespace quellon::ui
