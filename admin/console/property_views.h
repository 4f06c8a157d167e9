/*
 * Declares dialogs that show console models and pass the user's actions on to them. Those that
 * take a non-const model keep a reference and change or search it while open, so the model must
 * outlive them; those that take const properties only read them during construction. The accessors
 * hand out the inner widgets, which stay owned by their dialog.
 */
#pragma once
// The Qt dialogs of the application, session, service and tool properties,
// the components tree and the add-tool wizard.
#include <QDialog>
#include <optional>

#include "admin/console/components_tree.h"
#include "admin/console/console_model.h"
#include "admin/console/tool_wizard.h"

// Forward declarations are enough because the members are plain pointers; code that uses the
// widgets includes their Qt headers itself.
class QLineEdit;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

namespace console {

class AppPropertiesDialog final : public QDialog {
public:
    AppPropertiesDialog(AppProperties& model, QWidget* parent);
    QTabWidget* pages() const { return pages_; }
    QTreeWidget* sessions() const { return sessions_; }
    QTreeWidget* logs() const { return logs_; }
    QTreeWidget* memory() const { return memory_; }
    QPlainTextEdit* initFile() const { return init_; }
    // Shows the model's present values. Call it after changing the model from outside, since the
    // dialog is not told of changes.
    void sync();

private:
    AppProperties& model_;
    QTabWidget* pages_;
    QLineEdit *name_, *initPath_, *logPath_;
    QComboBox* startup_;
    QLabel *startTime_, *hits_, *memoryUsage_, *references_, *all_, *running_;
    QTreeWidget *sessions_, *logs_, *memory_;
    QPlainTextEdit* init_;
};

class SessionPropertiesDialog final : public QDialog {
public:
    SessionPropertiesDialog(const SessionProperties& p, quellon::ui::UiServices& ui, QWidget* parent);
    QTabWidget* pages() const { return pages_; }

private:
    QTabWidget* pages_;
};

class ComponentsTreeDialog final : public QDialog {
public:
    ComponentsTreeDialog(ComponentsTree& tree, quellon::ui::UiServices& ui, QWidget* parent);
    QTreeWidget* tree() const { return tree_; }
    // Selects the matching component's item, or shows a message when there is none. The Find
    // button ends up here too.
    void find(const std::string& text);

private:
    ComponentsTree& model_;
    quellon::ui::UiServices& ui_;
    QTreeWidget* tree_;
};

// Label and value rows, read only: the service and tool properties.
class PropertiesDialog final : public QDialog {
public:
    PropertiesDialog(const QString& caption, const std::vector<std::pair<QString, QString>>& rows, QWidget* parent);
};
// Both functions return a new dialog that the caller shows and deletes.
PropertiesDialog* servicePropertiesDialog(const ServiceProperties& p, QWidget* parent);
PropertiesDialog* toolPropertiesDialog(const ToolProperties& p, QWidget* parent);

// The add-tool wizard over its model.
class ToolWizardDialog final : public QDialog {
public:
    ToolWizardDialog(ToolWizard& model, QWidget* parent);
    QLineEdit* name() const { return name_; }
    QLineEdit* description() const { return description_; }
    QLineEdit* executable() const { return executable_; }
    QComboBox* runType() const { return runType_; }
    QPushButton* browseButton() const { return browse_; }
    QPushButton* addButton() const { return add_; }
    void reject() override;  // Cancel and Esc: marker 0

protected:
    // Sees the events of the three line edits before they do, which is how Enter is caught.
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // Copies all four fields into the model, ahead of browsing or adding.
    void toModel();
    ToolWizard& model_;
    QLineEdit *name_, *description_, *executable_;
    QComboBox* runType_;
    QPushButton *browse_, *add_;
};

}  // namespace console
