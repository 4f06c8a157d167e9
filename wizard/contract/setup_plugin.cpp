/*
 * Moves a setup plug-in between its panels and runs the check of the panel being left, which may
 * write the object file. The indices in panels_ are shared state: a step forward or back changes
 * them first, lets checkPanel or backFrom override them, and only then shows the resulting panel.
 * Long steps run through behindNotice, which collects error texts in heldErrors_ until the notice
 * is hidden.
 */
#include "wizard/contract/setup_plugin.h"

#include <exception>

namespace quellon::wizard {

void SetupPlugin::goPrevPanel() {
    if (!hasPrevPanel()) return;
    const int left = panels_.current;
    panels_.backward();
    backFrom(left);
    form_.bringToFront(panels_.current);
}

void SetupPlugin::goNextPanel() {
    if (!hasNextPanel()) return;
    const int left = panels_.current;
    const PanelIndices saved = panels_.remember();
    // The move comes before the check, so that a jump the check writes into panels_ is not
    // overwritten. From {0, -1, 1} the check sees {1, 0, 2}; a refusal puts {0, -1, 1} back.
    panels_.forward();
    bool accepted = true;
    try {
        accepted = checkPanel(left);
    } catch (const std::exception&) {
        // A failing control or table inside a check skips the rest of it.
    }
    if (!accepted) panels_.restore(saved);
    form_.bringToFront(panels_.current);
}

int32_t SetupPlugin::showNextPanel() {
    skipFailure([&] { goNextPanel(); });
    return 0;
}

int32_t SetupPlugin::showPrevPanel() {
    skipFailure([&] { goPrevPanel(); });
    return 0;
}

int32_t SetupPlugin::showFirstPanel() {
    panels_ = {0, -1, 1};
    form_.bringToFront(0);
    return 0;
}

// With 5 panels the indices become {4, 3, 5}; no panel check runs on this jump.
int32_t SetupPlugin::showLastPanel() {
    panels_ = {panelCount_ - 1, panelCount_ - 2, panelCount_};
    form_.bringToFront(panelCount_ - 1);
    return 0;
}

void SetupPlugin::kill() {
    globals_ = Variant();
    initList_ = Variant();
    connector_ = nullptr;
}

void SetupPlugin::takeConnector() {
    // Cleared first, so that a table without the service leaves none instead of the earlier one.
    connector_ = nullptr;
    skipFailure([&] {
        const Variant service = tableValue(globals_, "NFConnector");
        if (service.isObject()) connector_ = service.toObject();
    });
}

void SetupPlugin::wireFileControls() {
    c("vCreateObjectFile").onChange = [this] {
        // If ticking the box raises onChange again, ticked() is then true and the handler stops
        // there.
        if (objectFileLocked_ && !ticked()) c("vCreateObjectFile").setChecked(true);
    };
    c("vFileName").onChange = [this] {
        skipFailure([&] {
            const std::string path = box("vFileName");
            c("vFileName").setToolTip(path);
            ui::Control& shown = c("showFileName");
            if (shown.kind() == ui::ControlKind::Label) shown.setCaption(shortenPath(path));
            else shown.setText(shortenPath(path));
            shown.setToolTip(path);
        });
    };
    c("bFileName").onClick = [this] { browseObjectFile(ui(), c("vFileName")); };
    c("bTutorial").onClick = [this] {
        const Variant dir = tableValue(globals_, "wizardPath");
        startTutorial(present(dir) ? dir.toText() : std::string());
    };
}

bool SetupPlugin::checkFilePanel(const char* importFrame) {
    if (box("vFileName").empty()) {
        error("You must specify " + c("lFileName").caption());
        return false;
    }
    if (!behindNotice("shpInfo", "lInfo", [this] { return writeObjectFile(); })) return false;
    c(importFrame).setCaption("Now, import the generated file '" + box("vFileName") +
                              "' to Navision Financials. It is important to import the file before Wizard's next "
                              "step. Click the Next button to continue.\r\n\r\nClick the Tutorial button for help.");
    return true;
}

bool SetupPlugin::behindNotice(const std::string& shape, const std::string& label, const std::function<bool()>& step) {
    std::vector<std::string> held;
    heldErrors_ = &held;
    showNotice(form_, shape, label, true);
    bool done = false;
    std::exception_ptr failure;
    try {
        done = step();
    } catch (...) {
        // The exception is kept, so that the notice is hidden and the held errors are shown on
        // this path too.
        failure = std::current_exception();
    }
    // Must be reset before this method ends, because `held` is a local that the pointer would
    // outlive.
    heldErrors_ = nullptr;
    showNotice(form_, shape, label, false);
    for (const std::string& text : held) error(text);
    if (failure) std::rethrow_exception(failure);
    return done;
}

int32_t SetupPlugin::failed(ErpAction action, int32_t ret, const std::string& table) {
    error(erpMessage(action, ret, table));
    return ret;
}

}  // namespace quellon::wizard
