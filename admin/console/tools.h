#pragma once
// The Tools node: the built-in registration tool and the operator's own
// programs registered under the Plug-Ins key.
#include <string>
#include <vector>

#include "admin/console/console_tree.h"
#include "platform/ui/ui_services.h"

namespace console {

inline constexpr const char* pluginsKey = "HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Central\\Plug-Ins";

struct ToolObject {
    int kind = 0;  // 0 built-in, 1 plug-in
    std::string name;
    int builtinNumber = 0;
    Node* node = nullptr;
    std::string executable, description;
    bool wait = false;
};

// What the add-tool wizard hands back when confirmed.
struct ToolFields {
    std::string name, description, executable;
    bool wait = true;
};

// The built-in tool, then every complete plug-in in the key's order.
std::vector<ToolObject> loadTools(Node* serverNode);
std::string toolSubkey(const std::string& displayName);  // without blanks
// Writes the tool's key; false (after the message) when its name is taken or the write fails.
bool addToolPlugin(quellon::ui::UiServices& ui, const ToolFields& fields);
// Asks, then deletes the key named after the caption; true when the row goes.
bool removeTool(quellon::ui::UiServices& ui, const ToolObject& tool);
// Runs a plug-in; a code other than 0 is reported.
void runToolPlugin(quellon::ui::UiServices& ui, const ToolObject& tool);
std::string toolFailureText(const std::string& name, int code);

// The texts of the tool properties dialog.
struct ToolProperties {
    std::string caption, name, description, status, executable, runType;
};
ToolProperties toolProperties(const ToolObject& tool);

}  // namespace console
