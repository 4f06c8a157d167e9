/*
 * Shows a wizard run in a Qt window and, if a script is given, plays that script into it. Back,
 * Next and the script lines all act on the one WizardRun; it reports through event handlers, and
 * these choose the page, the heading and the button texts, so both ways of driving it update the
 * window alike. The window's written flag becomes the exit status.
 */
#include "outside/wizardhost/main_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#include "platform/ui/qt/form_view.h"
#include "platform/ui/qt/qt_ui_services.h"

namespace quellon::wizardhost {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

class MainWindow final : public QWidget {
public:
    MainWindow(const ReplaySetup& setup, ui::UiServices& ui, std::ostream* echo) {
        setWindowTitle("Quellon Configuration Wizard");
        resize(640, 420);
        auto* layout = new QVBoxLayout(this);
        heading_ = new QLabel(this);
        QFont f = heading_->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        heading_->setFont(f);
        layout->addWidget(heading_);
        stack_ = new QStackedWidget(this);
        layout->addWidget(stack_, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        back_ = new QPushButton("< Back", this);
        next_ = new QPushButton("Next >", this);
        auto* cancel = new QPushButton("Cancel", this);
        buttons->addWidget(back_);
        buttons->addWidget(next_);
        buttons->addWidget(cancel);
        layout->addLayout(buttons);

        // Without an echo stream these handlers stay empty, which is why each one is tested before
        // its call. The lambdas copy them, since this local is gone once the constructor returns.
        Events events = echo ? printingEvents(*echo, written_) : Events{};
        Events shown;
        shown.panel = [this, events](const std::string& progId, int panel) {
            if (events.panel) events.panel(progId, panel);
            showPlugin();
        };
        shown.summary = [this, events](const std::vector<std::string>& lines) {
            if (events.summary) events.summary(lines);
            summary_->clear();
            for (const std::string& l : lines) summary_->addItem(q(l));
            heading_->setText("Summary");
            stack_->setCurrentWidget(summary_);
            next_->setText("Finish");
        };
        shown.work = [this, events](const std::string& title, int32_t code) {
            if (events.work) events.work(title, code);
            done_->addItem(q(title + " = " + std::to_string(code)));
        };
        shown.written = [this, events](const std::filesystem::path& file) {
            written_ = true;
            if (events.written) events.written(file);
            done_->addItem(q("The initialization file was written: " + file.string()));
            heading_->setText("Done");
            stack_->setCurrentWidget(done_);
            back_->setEnabled(false);
            next_->setText("Close");
        };
        // A panel event raised during this construction finds run_ still null and shows nothing;
        // the showPlugin() call below puts up the first page. The other handlers use the lists
        // made next, so they may fire only after those exist.
        run_ = std::make_unique<WizardRun>(setup.settings, setup.folder, setup.initValues, setup.out, ui, shown);
        summary_ = new QListWidget(stack_);
        done_ = new QListWidget(stack_);
        stack_->addWidget(summary_);
        stack_->addWidget(done_);
        showPlugin();
        connect(back_, &QPushButton::clicked, this, [this] { guarded([this] { run_->back(); }); });
        // One button for three jobs: it moves the run on under "Next >" and "Finish", and closes
        // the window once the stage is Done.
        connect(next_, &QPushButton::clicked, this, [this] {
            if (run_->stage() == WizardRun::Stage::Done) close();
            else guarded([this] { run_->next(); });
        });
        connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    }
    bool written() const { return written_; }
    WizardRun& run() { return *run_; }

private:
    template <class F>
    void guarded(F&& f) {
        // Qt doesn't support exceptions that leave a slot, so a failed step ends in a message box
        // and the window stays open.
        try {
            f();
        } catch (const std::exception& e) {
            QMessageBox::warning(this, "Error", q(e.what()));
        }
    }
    void showPlugin() {
        if (!run_ || run_->stage() != WizardRun::Stage::Panels) return;
        ui::Form& form = run_->form();
        // Views are kept by the address of their form, so going back to a panel finds the same
        // widget again. This holds only while each form stays alive at its address; the widgets
        // themselves belong to stack_.
        auto it = views_.find(&form);
        if (it == views_.end()) {
            QWidget* view = ui::createFormView(form, stack_);
            stack_->addWidget(view);
            it = views_.emplace(&form, view).first;
        }
        heading_->setText(q(form.title()));
        stack_->setCurrentWidget(it->second);
        next_->setText("Next >");
    }

    std::unique_ptr<WizardRun> run_;
    std::map<ui::Form*, QWidget*> views_;
    QLabel* heading_;
    QStackedWidget* stack_;
    QListWidget *summary_ = nullptr, *done_ = nullptr;
    QPushButton *back_, *next_;
    bool written_ = false;
};

}  // namespace

int runWindow(const ReplaySetup& setup, const std::string& replayFile, int argc, char** argv) {
    QApplication app(argc, argv);
    // Declared in this order so that on return the window goes first, then the services its run
    // was given, and the application last, as Qt widgets need a living QApplication.
    std::unique_ptr<ui::UiServices> ui;
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> script;
    if (!replayFile.empty()) {
        // A replay into the window: boxes printed and answered OK, the window
        // left open when the script ends.
        std::ifstream in(replayFile);
        if (!in) {
            std::cerr << "quellon-wizard: " << replayFile << ": cannot be read\n";
            return 1;
        }
        for (std::string line; std::getline(in, line);) script.push_back(line);
        ui = std::make_unique<PrintingUi>(std::cout);
    } else {
        ui = std::make_unique<ui::QtUiServices>("Quellon Configuration Wizard");
    }
    try {
        window = std::make_unique<MainWindow>(setup, *ui, replayFile.empty() ? nullptr : &std::cout);
    } catch (const std::exception& e) {
        std::cerr << "quellon-wizard: " << e.what() << "\n";
        return 1;
    }
    window->show();
    size_t next = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (next >= script.size()) {
            timer.stop();
            return;
        }
        try {
            act(window->run(), script[next++], std::cout);
        } catch (const std::exception& e) {
            std::cerr << "replay line " << next << ": " << e.what() << "\n";
            timer.stop();
        }
    });
    if (!script.empty()) timer.start(100);
    app.exec();
    // Closing before the file is written, by Cancel or otherwise, gives 1.
    return window->written() ? 0 : 1;
}

}  // namespace quellon::wizardhost
