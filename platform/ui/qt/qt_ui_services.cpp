/*
 * Answers a model's requests with Qt's modal dialogs, cursor overrides and event loop, converting
 * between std::string and QString at the edge. A file request passes through startPath and
 * qtFilter on its way in and through picked on its way out. MessagePump ties the descriptor of a
 * MessageWindow to the same event loop, so window messages are handled between other events, also
 * while a box is open or sleep is waiting.
 */
#include "platform/ui/qt/qt_ui_services.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>

namespace quellon::ui {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// "Name (*.x)|*.x|All (*.*)|*.*" -> "Name (*.x);;All (*.*)": the descriptions
// already carry their patterns.
QString qtFilter(const std::string& filter) {
    QStringList parts = q(filter).split('|');
    QStringList out;
    // Steps over description and pattern pairs. A last description without a pattern is dropped:
    // "Text|*.txt|All" has three parts and gives just "Text".
    for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i];
    return out.join(";;");
}

// A file name with a slash counts as a path and overrides the initial folder. Otherwise "a.txt"
// with the folder "/data" gives "/data/a.txt".
QString startPath(const FileDialog& d) {
    if (d.fileName.empty()) return q(d.initialFolder);
    if (d.fileName.find('/') != std::string::npos || d.initialFolder.empty()) return q(d.fileName);
    return q(d.initialFolder) + "/" + q(d.fileName);
}

// An empty string is Qt's sign for a cancelled dialog. The dot is searched for only after the last
// slash, so with the extension "txt" the path "/a.b/c" becomes "/a.b/c.txt". Without a slash, npos
// + 1 wraps to 0 and the whole name is searched.
std::optional<std::string> picked(const QString& s, const FileDialog& d) {
    if (s.isEmpty()) return std::nullopt;
    std::string path = s.toStdString();
    if (!d.defaultExtension.empty() && path.find('.', path.rfind('/') + 1) == std::string::npos)
        path += "." + d.defaultExtension;
    return path;
}

}  // namespace

QtUiServices::QtUiServices(std::string title) : title_(std::move(title)) {}

void QtUiServices::showMessage(const std::string& text) {
    messageBox(text, title_, Buttons::Ok, Icon::None);
}

Answer QtUiServices::messageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(q(caption));
    box.setText(q(text));
    switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    }
    switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::YesNoCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    }
    // A box over a busy cursor must be usable.
    bool restore = QApplication::overrideCursor() != nullptr;
    if (restore) QApplication::setOverrideCursor(Qt::ArrowCursor);
    int r = box.exec();
    // Qt stacks override cursors, so this takes off the arrow and the busy cursor below it shows
    // again.
    if (restore) QApplication::restoreOverrideCursor();
    switch (r) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Ok: return Answer::Ok;
    default: return Answer::Cancel;
    }
}

std::optional<std::string> QtUiServices::inputBox(const std::string& caption, const std::string& prompt,
                                                  const std::string& value) {
    bool ok = false;
    QString s = QInputDialog::getText(QApplication::activeWindow(), q(caption), q(prompt), QLineEdit::Normal, q(value), &ok);
    // The flag tells a cancelled box from an empty text that was accepted.
    if (!ok) return std::nullopt;
    return s.toStdString();
}

std::optional<std::string> QtUiServices::openFile(const FileDialog& d) {
    return picked(QFileDialog::getOpenFileName(QApplication::activeWindow(), q(d.title), startPath(d), qtFilter(d.filter)), d);
}

std::optional<std::string> QtUiServices::saveFile(const FileDialog& d) {
    return picked(QFileDialog::getSaveFileName(QApplication::activeWindow(), q(d.title), startPath(d), qtFilter(d.filter)), d);
}

// Takes off this object's previous override before adding another, so at most one of them is on
// Qt's stack. Hourglass, AppStart and Normal in turn leave none behind, and Normal on its own
// removes nothing.
void QtUiServices::setCursor(Cursor cursor) {
    if (overridden_) QApplication::restoreOverrideCursor();
    overridden_ = cursor != Cursor::Normal;
    if (cursor == Cursor::Hourglass) QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (cursor == Cursor::AppStart) QApplication::setOverrideCursor(Qt::BusyCursor);
}

void QtUiServices::processEvents() { QApplication::processEvents(); }

// Waits in short slices, because processEvents returns early when nothing is pending and the loop
// would otherwise spin. With 25 ms and no events it pauses for about 10, 10 and 5 ms. Time spent
// in events counts, and a slow handler can stretch the wait.
void QtUiServices::sleep(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        qint64 left = duration.count() - timer.elapsed();
        if (left <= 0) break;
        QApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(std::min<qint64>(left, 20)));
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 10)));
    }
}

struct MessagePump::Impl {
    explicit Impl(MessageWindow::Handler h) : window(std::move(h)), notifier(window.fd(), QSocketNotifier::Read) {
        QObject::connect(&notifier, &QSocketNotifier::activated, [this] { window.processMessages(); });
    }
    // Must be declared before the notifier, which needs its descriptor when constructed and is
    // destroyed before it.
    MessageWindow window;
    QSocketNotifier notifier;
};

MessagePump::MessagePump(MessageWindow::Handler handler) : impl_(std::make_unique<Impl>(std::move(handler))) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
MessagePump::~MessagePump() = default;
const std::string& MessagePump::windowId() const { return impl_->window.id(); }

}  // namespace quellon::ui
