#pragma once
// The base of the setup plug-ins (back office and e-shop): moving between
// their panels, the connector service they write through, and the controls of
// the ERP text-object file that each of them offers to generate.
#include <functional>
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
    // Writes the object file; false, its failure shown, when that fails.
    virtual bool writeObjectFile() = 0;

    // The object file's tick box stays ticked while objectFileLocked_, the
    // file box's path shows shortened, and the browse and tutorial buttons.
    void wireFileControls();
    // The check of the object file's panel: without a name it refuses; the
    // file is written under the notice, and then the frame `importFrame` of
    // the import panel asks for its import.
    bool checkFilePanel(const char* importFrame);

    std::string box(const char* name) { return c(name).text(); }
    bool ticked() { return c("vCreateObjectFile").checked(); }
    // The connector service of the shared table ("NFConnector"); none without it.
    void takeConnector();
    // Runs a long step behind a framed notice; the step's error boxes come
    // after the notice is hidden, never over it. Gives the step's result.
    bool behindNotice(const std::string& shape, const std::string& label, const std::function<bool()>& step);
    // Shows the ERP message of a failed call and gives its code.
    int32_t failed(ErpAction action, int32_t ret, const std::string& table);

    PanelIndices panels_;
    Ref<Object> connector_;
    bool objectFileLocked_ = false;

private:
    void goNextPanel();
    void goPrevPanel();

    int32_t panelCount_;
};

}  // namespace quellon::wizard
