#include "wizard/contract/setup_plugin.h"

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
    connector_ = nullptr;
    skipFailure([&] {
        const Variant service = tableValue(globals_, "NFConnector");
        if (service.isObject()) connector_ = service.toObject();
    });
}

int32_t SetupPlugin::failed(ErpAction action, int32_t ret, const std::string& table) {
    error(erpMessage(action, ret, table));
    return ret;
}

}  // namespace quellon::wizard
