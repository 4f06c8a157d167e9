#pragma once
// The console's Qt views: thin windows over the models. Only the program and
// the view tests include this header.
#include <QDialog>
#include <QMainWindow>
#include <map>

#include "admin/console/app_wizard.h"
#include "admin/console/console_model.h"
#include "admin/console/server_properties.h"
#include "admin/console/service_dialog.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace console {

// The icon of an image index, drawn by the console itself.
QIcon iconFor(int image);

class MainWindow final : public QMainWindow {
public:
    explicit MainWindow(quellon::ui::UiServices& ui);
    void attach(ConsoleModel* model);
    // Shows the model's state: tree, lists, actions, caption, panel.
    void sync();
    // A sync from the event loop, once however often asked: the model's
    // changes may come from inside the widgets' own signals.
    void requestSync();

    QTreeWidget* tree() const { return tree_; }
    QTreeWidget* listWidget(ListId id) const { return lists_[static_cast<size_t>(id)]; }
    QWidget* currentDetail() const;
    QFrame* panel() const { return panel_; }
    QAction* action(const std::string& name) const { return actions_.at(name); }
    QComboBox* navigateBox() const { return nav_; }
    // The items of a popup in their order, enabled as the selection allows.
    std::vector<QAction*> popupActions(Popup popup);

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QAction* makeAction(const std::string& name, const QString& text, const QKeySequence& key = {});
    void buildMenus();
    void popupFor(Popup popup, const QPoint& at);
    void remember();
    Node* nodeOf(QTreeWidgetItem* item) const;

    quellon::ui::UiServices& ui_;
    ConsoleModel* model_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QStackedWidget* details_ = nullptr;
    QLabel* noData_ = nullptr;
    std::array<QTreeWidget*, listCount> lists_{};
    QFrame* panel_ = nullptr;
    QLabel* panelText_ = nullptr;
    QProgressBar* panelBar_ = nullptr;
    QLabel* panelStep_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QComboBox* nav_ = nullptr;
    QSplitter* splitter_ = nullptr;
    std::map<std::string, QAction*> actions_;
    std::map<QTreeWidgetItem*, Node*> nodes_;
    bool syncing_ = false;
    bool syncQueued_ = false;
};

class AppWizardDialog final : public QDialog {
public:
    AppWizardDialog(AppWizard& model, QWidget* parent);
    QLineEdit* key() const { return key_; }
    QLineEdit* name() const { return name_; }
    QLineEdit* file() const { return file_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void toModel();
    AppWizard& model_;
    QLineEdit *key_, *name_, *file_;
    QRadioButton *automatic_, *manual_, *disabled_;
};

class ServiceDialogView final : public QDialog {
public:
    ServiceDialogView(ServiceDialog& model, QWidget* parent);
    void sync();
    QTreeWidget* list() const { return list_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* stopButton() const { return stop_; }

private:
    ServiceDialog& model_;
    QTreeWidget* list_;
    QPushButton *start_, *stop_;
};

class ServerPropertiesDialog final : public QDialog {
public:
    ServerPropertiesDialog(const ServerProperties& p, quellon::ui::UiServices& ui, QWidget* parent);
    bool eventFilter(QObject* o, QEvent* e) override;
};

class AboutDialog final : public QDialog {
public:
    AboutDialog(const ConsoleModel::AboutTexts& t, QWidget* parent);
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* picture_ = nullptr;
};

// The loading screen, and the small information window.
QWidget* makeSplash();
QWidget* makeInfo(const std::string& text);

}  // namespace console
