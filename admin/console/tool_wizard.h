#pragma once
// The add-tool wizard (T_Tool): the fields the operator types, the checks of
// "&Add", the file browser of "&Browse" and the result marker (1 confirmed,
// 0 cancelled). Created for each use.
#include <optional>
#include <string>

#include "admin/console/tools.h"
#include "platform/ui/ui_services.h"

namespace console {

class ToolWizard {
public:
    explicit ToolWizard(quellon::ui::UiServices& ui) : ui_(ui) {}

    static constexpr const char* caption = "Add a new Quellon Tools Plug-in Module";
    static constexpr const char* welcome =
        "Welcome to the Quellon Central Tools Plug-in Modules wizard. This wizard  allows you to add a new  Quellon "
        "Tools Plug-in Module to the Quellon Central.";
    static constexpr const char* runTypes[2] = {"Wait for plug-in execution finish",
                                                "Do not wait for plug-in execution finish"};

    std::string displayName, description, executable;
    int runType = 0;  // index into runTypes
    int result = 0;

    // "&Add": true when the wizard closes confirmed.
    bool addClicked();
    void cancelClicked() { result = 0; }
    // "&Browse": a picked file replaces the command line.
    void browseClicked();
    // Where Enter in a field moves the focus: 0 display name, 1 description, 2 command line, 3 run type.
    static int nextField(int field) { return field < 3 ? field + 1 : field; }
    // The confirmed fields, or nothing.
    std::optional<ToolFields> fields() const;

private:
    quellon::ui::UiServices& ui_;
};

}  // namespace console
