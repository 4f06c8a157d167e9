/*
 * Keeps the dialog's rows, selection and button states in step with the services behind them.
 * Every change of selection and every finished start or stop queries the selected service again to
 * decide which button is enabled. Start and stop run on the calling thread and process window
 * events while they wait, so the interim texts and images can be painted.
 */
#include "admin/console/service_dialog.h"

namespace console {
namespace ui = quellon::ui;
namespace os = quellon::os;

void ServiceDialog::loadServerList() {
    rows_.clear();
    // The old index would point into the previous rows, so it is dropped before the list is
    // rebuilt.
    selected_ = -1;
    if (Node* root = console_.root())
        for (auto& child : root->children)
            if (child->kind == NodeKind::Server && console_.server()) {
                Row r;
                r.server = console_.server();
                r.caption = r.server->displayName();
                refreshRow(r);
                rows_.push_back(r);
            }
    updateServiceButtons();
}

void ServiceDialog::refreshRow(Row& r) {
    os::ServiceStatus s = r.server->serviceStatus();
    r.status = s.error ? std::string() : serviceStateText(s.state, true);
    r.image = (s.error == 0 && s.state == os::ServiceRunning) ? imageServerOn : imageServerOff;
}

void ServiceDialog::select(int row) {
    // An index outside the rows clears the selection, which also turns both buttons off.
    selected_ = (row >= 0 && row < static_cast<int>(rows_.size())) ? row : -1;
    updateServiceButtons();
}

void ServiceDialog::updateServiceButtons() {
    // Both go off first, so the early returns below leave nothing enabled. A pending state also
    // ends with both off.
    startEnabled_ = stopEnabled_ = false;
    if (selected_ < 0) return;
    // Only a state read without error enables a button.
    os::ServiceStatus s = rows_[static_cast<size_t>(selected_)].server->serviceStatus();
    if (s.error) return;
    startEnabled_ = s.state == os::ServiceStopped;
    stopEnabled_ = s.state == os::ServiceRunning;
}

void ServiceDialog::stopClicked() {
    if (selected_ < 0) return;
    Row& r = rows_[static_cast<size_t>(selected_)];
    if (ui_.messageBox("Are you sure you wish to stop the " + r.caption + "?", consoleTitle, ui::Buttons::YesNo,
                       ui::Icon::Warning) != ui::Answer::Yes)
        return;
    startEnabled_ = stopEnabled_ = false;
    ui::CursorScope cursor(ui_, ui::Cursor::Hourglass);
    r.status = "Stopping";
    // The console leaves the server before the server goes.
    console_.disconnect();
    r.image = imageRoot;
    ui_.processEvents();
    int code = r.server->stopServerService();
    if (code != 0) ui_.showMessage("Unable to stop the " + r.caption + ".\r\n" + serviceErrorText(code));
    // The state is read again after a failure too, replacing the interim "Stopping" with what the
    // service reports.
    refreshRow(r);
    updateServiceButtons();
}

void ServiceDialog::startClicked() {
    if (selected_ < 0) return;
    Row& r = rows_[static_cast<size_t>(selected_)];
    startEnabled_ = stopEnabled_ = false;
    ui::CursorScope cursor(ui_, ui::Cursor::Hourglass);
    r.status = "Starting";
    r.image = imageRoot;
    ui_.processEvents();
    int code = r.server->startServerService();
    if (code != 0) ui_.showMessage("Unable to start the " + r.caption + ".\r\n" + serviceErrorText(code));
    refreshRow(r);
    // Connecting is tried whatever the start returned; closing the dialog depends on the start
    // code alone.
    console_.connect();
    updateServiceButtons();
    if (code == 0) close_ = true;
}

void ServiceDialog::doubleClicked(int row) {
    // Selecting first refreshes the buttons for this row, so the choice below follows its current
    // state. A pending or unreadable service gets no action.
    select(row);
    if (startEnabled_) startClicked();
    else if (stopEnabled_) stopClicked();
}

}  // namespace console
