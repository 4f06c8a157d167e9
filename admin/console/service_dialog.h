#pragma once
// The server management dialog ("Managing Quellon Servers"): one row per
// server of the console tree with its service state; the operator starts or
// stops the selected server's service. Stopping detaches the console first;
// starting attaches it again.
#include <string>
#include <vector>

#include "admin/console/console_model.h"

namespace console {

class ServiceDialog {
public:
    struct Row {
        std::string caption;
        std::string status;  // the short state text, empty while it cannot be read
        int image = imageServerOff;
        ServerObject* server = nullptr;
    };

    ServiceDialog(ConsoleModel& console, quellon::ui::UiServices& ui) : console_(console), ui_(ui) {}

    void loadServerList();
    void select(int row);
    void startClicked();
    void stopClicked();
    void doubleClicked(int row);

    const std::vector<Row>& rows() const { return rows_; }
    int selected() const { return selected_; }
    bool startEnabled() const { return startEnabled_; }
    bool stopEnabled() const { return stopEnabled_; }
    // True once a start succeeded: the dialog closes.
    bool closeRequested() const { return close_; }

private:
    void refreshRow(Row& row);
    void updateServiceButtons();

    ConsoleModel& console_;
    quellon::ui::UiServices& ui_;
    std::vector<Row> rows_;
    int selected_ = -1;
    bool startEnabled_ = false, stopEnabled_ = false, close_ = false;
};

}  // namespace console
