#pragma once
// The base of the setup plug-ins (back office and e-shop): moving between
// their panels, the connector service they write through and the boxes every
// one of them has (the object file's tick box).
#include <string>

#include "wizard/contract/plugin_base.h"
#include "wizard/contract/setup_panels.h"

namespace quellon::wizard {

class SetupPlugin : public PluginBase {
public:
    SetupPlugin(std::string title, int32_t panelCount) : PluginBase(std::move(title)), panelCount_(panelCount) {}

    int32_t getPanelCount() final { return panelCount_; }
    bool hasPrevPanel() final { return panels_.previous >= 0; }
    int32_t showPrevPanel() final;
    int32_t showNextPanel() final;
    int32_t showFirstPanel() final;
    int32_t showLastPanel() final;
    void kill() final;

    const PanelIndices& panels() const { return panels_; }

protected:
    // The check of the panel left forward; false refuses the move and the
    // indices go back to what they were. A check may set panels_ to jump.
    virtual bool checkPanel(int panel) = 0;
    // After a move back from `left`: a plug-in that passes panels over sets
    // panels_ here.
    virtual void backFrom(int left) = 0;

    std::string box(const char* name) { return c(name).text(); }
    bool ticked() { return c("vCreateObjectFile").checked(); }
    // The connector service of the shared table ("NFConnector"); none without it.
    void takeConnector();
    // Shows the ERP message of a failed call and gives its code.
    int32_t failed(ErpAction action, int32_t ret, const std::string& table);

    PanelIndices panels_;
    Ref<Object> connector_;

private:
    void goNextPanel();
    void goPrevPanel();

    int32_t panelCount_;
};

}  // namespace quellon::wizard
