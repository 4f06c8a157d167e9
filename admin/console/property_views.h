#pragma once
// The Qt dialogs of the application, session, service and tool properties,
// the components tree and the add-tool wizard.
#include <QDialog>
#include <optional>

#include "admin/console/components_tree.h"
#include "admin/console/console_model.h"

class QLineEdit;
class QComboBox;
class QLabel;
class QPlainTextEdit;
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
PropertiesDialog* servicePropertiesDialog(const ServiceProperties& p, QWidget* parent);
PropertiesDialog* toolPropertiesDialog(const ToolProperties& p, QWidget* parent);

class AddToolDialog final : public QDialog {
public:
    explicit AddToolDialog(QWidget* parent);
    std::optional<ToolFields> result() const;
    QLineEdit *name, *description, *executable;
    QRadioButton *wait, *noWait;
};

}  // namespace console
