#pragma once
// QPluginApplication.Settings: the application's directory, the log manager's
// and the sessions' settings, preset from the present init values and handed
// back as the [Paths], [Blob Storage Manager], [Log Manager] and [Session]
// lines of the application's initialization file.
#include "wizard/contract/plugin_base.h"

namespace quellon::wizard {

class Settings final : public PluginBase {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    Settings();

    void init(const Variant& globals, const Variant& initList) override;
    int32_t getPanelCount() override { return 4; }
    bool hasPrevPanel() override { return panels_.previous == 3; }
    bool hasNextPanel() override { return panels_.next == 3; }
    int32_t showPrevPanel() override;
    int32_t showNextPanel() override;
    int32_t showFirstPanel() override;
    int32_t showLastPanel() override { return showFirstPanel(); }
    bool hasWork(InOut<std::string>) override { return false; }
    int32_t doWork() override { return 0; }
    int32_t getResultFile(InOut<Variant> resultFile) override;
    void kill() override;
    int32_t getWorkCount() override { return 0; }
    Variant getWorkDescriptions() override;

    const PanelIndices& panels() const { return panels_; }
    bool browsingDirectory() const { return browsing_; }

    // The number box's text as a whole number in its limits.
    void normalizeNumber(ui::Control& box);
    // Keeps the digits of a number box's text, the caret on the same character.
    static void filterNumericInput(ui::Control& box);

private:
    void build();

    PanelIndices panels_;
    bool browsing_ = false;
    bool normalizing_ = false;
};

}  // namespace quellon::wizard
