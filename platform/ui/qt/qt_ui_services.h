#pragma once
// UiServices on Qt Widgets, for programs that run a QApplication. The header
// holds no Qt type, so models and their callers stay free of Qt.
#include <memory>
#include <string>

#include "platform/ui/ui_services.h"
#include "platform/ui/window_messages.h"

namespace quellon::ui {

class QtUiServices final : public UiServices {
public:
    // title: the caption of showMessage boxes.
    explicit QtUiServices(std::string title);
    void showMessage(const std::string& text) override;
    Answer messageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon) override;
    std::optional<std::string> inputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& value) override;
    std::optional<std::string> openFile(const FileDialog& dialog) override;
    std::optional<std::string> saveFile(const FileDialog& dialog) override;
    void setCursor(Cursor cursor) override;
    void processEvents() override;
    // Keeps events running while it waits, so the windows paint.
    void sleep(std::chrono::milliseconds duration) override;

private:
    std::string title_;
    bool overridden_ = false;
};

// Delivers the messages of a MessageWindow as events of the Qt main thread:
// the handler runs there, from the event loop (or processEvents).
class MessagePump {
public:
    explicit MessagePump(MessageWindow::Handler handler);
    ~MessagePump();
    const std::string& windowId() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quellon::ui
