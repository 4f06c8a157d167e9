/*
 * Shows a file's properties in a modal dialog, or a message box when they cannot be read; the
 * result is true only when the dialog was shown.
 */
#include "platform/ui/qt/file_properties_view.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <filesystem>

#include "platform/ui/file_properties.h"
#include "platform/ui/ui_services.h"

namespace quellon::ui {

bool showFileProperties(const std::string& path, UiServices& ui, QWidget* parent) {
    FilePropertiesResult r;
    {
        // Lives only for the read, so it is gone before a box or dialog opens.
        CursorScope cursor(ui, Cursor::AppStart);
        r = readFileProperties(path);
    }
    if (!r.properties) {
        // An empty error text means failing silently, still with false.
        if (!r.error.empty()) ui.messageBox(r.error, filePropertiesErrorCaption, Buttons::Ok, Icon::Warning);
        return false;
    }
    const FileProperties& p = *r.properties;
    QDialog d(parent);
    d.setWindowTitle(QString::fromStdString(std::filesystem::path(p.path).filename().string()) + " Properties");
    auto* top = new QVBoxLayout(&d);
    auto* form = new QFormLayout;
    auto row = [&](const char* label, const std::string& value) {
        // The dialog is the parent of its widgets and deletes them when it leaves the stack.
        auto* e = new QLineEdit(QString::fromStdString(value), &d);
        // Read-only rather than disabled, so the text can still be selected and copied.
        e->setReadOnly(true);
        form->addRow(label, e);
    };
    row("Location:", p.path);
    row("Size:", std::to_string(p.size) + " bytes");
    row("Modified:", p.date);
    row("File version:", p.version.empty() ? std::string("(none)") : p.version);
    top->addLayout(form);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, &d);
    QObject::connect(ok, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    top->addWidget(ok);
    // Blocks until the user closes the dialog, whichever way.
    d.exec();
    return true;
}

}  // namespace quellon::ui
