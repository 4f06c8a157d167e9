#pragma once
// What a form asks of the desktop besides its own controls: message and input
// boxes, file dialogs, the cursor, letting pending events run and pausing.
// Models call these and never a toolkit, so tests answer them from a script
// (ScriptedUi) and programs from Qt (platform/ui/qt). Pauses go through the
// system clock's owner: a scripted pause moves a test clock instead of waiting.
#include <chrono>
#include <optional>
#include <string>

namespace quellon::ui {

enum class Icon { None, Information, Warning, Question, Error };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };
enum class Cursor { Normal, Hourglass, AppStart };

struct FileDialog {
    std::string title;
    std::string fileName;       // preset name (or path) in the name field
    std::string initialFolder;  // empty: the toolkit's choice
    std::string defaultExtension;
    std::string filter;         // "Text (*.txt)|*.txt|All files (*.*)|*.*"
};

class UiServices {
public:
    virtual ~UiServices() = default;
    // A plain message with an OK button, captioned with the program's title.
    virtual void showMessage(const std::string& text) = 0;
    virtual Answer messageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon) = 0;
    // Nothing when the operator cancels.
    virtual std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                                const std::string& value) = 0;
    virtual std::optional<std::string> openFile(const FileDialog& dialog) = 0;
    virtual std::optional<std::string> saveFile(const FileDialog& dialog) = 0;
    virtual void setCursor(Cursor cursor) = 0;
    // Runs the events that wait (paints, window messages, input) and returns.
    virtual void processEvents() = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// Shows a cursor for a scope and puts the normal one back, also on an exception.
class CursorScope {
public:
    CursorScope(UiServices& ui, Cursor cursor) : ui_(ui) { ui_.setCursor(cursor); }
    ~CursorScope() { ui_.setCursor(Cursor::Normal); }
    CursorScope(const CursorScope&) = delete;
    CursorScope& operator=(const CursorScope&) = delete;

private:
    UiServices& ui_;
};

}  // namespace quellon::ui
