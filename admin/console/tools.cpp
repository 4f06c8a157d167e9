/*
 * Lists, adds, removes, runs and describes the tools of the console. The registry is the only
 * store: addToolPlugin writes a key, loadTools reads the keys back into ToolObjects, and the other
 * functions work on such an object. toolSubkey ties adding and removing together, because both
 * derive the key from the display name. Registry exceptions are caught here, so callers see only a
 * result, after a message box where adding or removing failed.
 */
#include "admin/console/tools.h"

#include <cerrno>
#include <cstring>

#include "admin/console/run_command_line.h"
#include "platform/registry/registry.h"
#include "platform/text/casefold.h"

namespace console {
namespace ui = quellon::ui;
using quellon::registry::Registry;

namespace {

const std::string crlf = "\r\n";
// The same two texts stand in ToolWizard::runTypes, so a change of wording belongs in both places.
const char* waitText = "Wait for plug-in execution finish";
const char* noWaitText = "Do not wait for plug-in execution finish";

std::string systemText(int code) { return std::strerror(code); }

// A subkey name of blanks or key separators only addresses the Plug-Ins key itself.
bool namesPluginsKey(const std::string& subkey) { return subkey.find_first_not_of('\\') == std::string::npos; }

}  // namespace

// Drops only the space character; tabs and backslashes stay. "My Tool" and "MyTool" both give
// "MyTool", so the second one counts as taken in addToolPlugin.
std::string toolSubkey(const std::string& displayName) {
    std::string k;
    for (char c : displayName)
        if (c != ' ') k += c;
    return k;
}

std::vector<ToolObject> loadTools(Node* serverNode) {
    std::vector<ToolObject> tools;
    // Added before the registry is touched, so the built-in tool is listed even when reading
    // fails.
    tools.push_back({0, "Register application", 0, serverNode, "", "Register a new Quellon application", false});
    try {
        Registry& reg = Registry::system();
        for (const std::string& name : reg.subkeys(pluginsKey)) {
            const std::string key = std::string(pluginsKey) + "\\" + name;
            auto n = reg.text(key, "Name");
            auto d = reg.text(key, "Description");
            auto e = reg.text(key, "Executable");
            auto w = reg.number(key, "Wait");
            // An incomplete or mistyped entry is not a tool.
            if (!n || !d || !e || !w || n->empty() || d->empty() || e->empty()) continue;
            // Any number other than 0 under "Wait" means waiting; addToolPlugin writes 1 or 0.
            tools.push_back({1, *n, 0, serverNode, *e, *d, *w != 0});
        }
    } catch (const std::exception&) {
        // An unreadable registry leaves the tools listed so far.
    }
    return tools;
}

bool addToolPlugin(ui::UiServices& ui, const ToolFields& f) {
    const std::string subkey = toolSubkey(f.name);
    const char* caption = "Quellon Tools Plug-in Modules";
    // A name of blanks (or key separators) only would address the Plug-Ins key
    // itself: the tool's values would land on it, and removing the tool would
    // delete every tool.
    if (namesPluginsKey(subkey)) {
        ui.messageBox("Unable to add a new Quellon Tools Plug-in Module." + crlf + "Display name [" + f.name +
                          "] cannot name a Plug-in Module.",
                      caption, ui::Buttons::Ok, ui::Icon::Warning);
        return false;
    }
    try {
        Registry& reg = Registry::system();
        // The comparison ignores case because registry key names do: with "mytool" present,
        // "MyTool" would write into the same key.
        for (const std::string& existing : reg.subkeys(pluginsKey))
            if (quellon::text::iequals(existing, subkey)) {
                ui.messageBox("Unable to add a new Quellon Tools Plug-in Module." + crlf + "Used display name [" + f.name +
                                  "] already exists.",
                              caption, ui::Buttons::Ok, ui::Icon::Warning);
                return false;
            }
        const std::string key = std::string(pluginsKey) + "\\" + subkey;
        // loadTools skips a key that lacks any of these four values, so a new value that it
        // requires must be written here too.
        reg.setValue(key, "Name", f.name);
        reg.setValue(key, "Description", f.description);
        reg.setValue(key, "Executable", f.executable);
        reg.setValue(key, "Wait", uint32_t{f.wait ? 1u : 0u});
        return true;
    } catch (const std::exception& e) {
        ui.messageBox("Unable to add a new Quellon Tools Plug-in Module." + crlf + e.what(), caption, ui::Buttons::Ok,
                      ui::Icon::Warning);
        return false;
    }
}

// Refuses the built-in tool, asks the operator, then deletes. From there on an empty error text
// means success, and whatever went wrong ends in the one message at the bottom.
bool removeTool(ui::UiServices& ui, const ToolObject& tool) {
    if (tool.kind == 0) {
        ui.messageBox("Quellon Tools Build-in Module [" + tool.name + "] cannot be removed.", "Quellon Tools",
                      ui::Buttons::Ok, ui::Icon::Warning);
        return false;
    }
    if (ui.messageBox("Are you sure you wish to remove [" + tool.name + "] Tools Plug-in Module from the Quellon Central?",
                      "Quellon Tools", ui::Buttons::YesNo, ui::Icon::Question) != ui::Answer::Yes)
        return false;
    // A ToolObject does not carry its subkey, so it is derived again from the name, the same way
    // as when the tool was added.
    const std::string subkey = toolSubkey(tool.name);
    const std::string key = std::string(pluginsKey) + "\\" + subkey;
    std::string error;
    try {
        Registry& reg = Registry::system();
        // Never the Plug-Ins key itself, whatever the caption holds.
        if (namesPluginsKey(subkey)) error = systemText(EINVAL);
        else if (!reg.keyExists(key)) error = systemText(ENOENT);
        else reg.deleteKey(key);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error.empty()) return true;
    ui.messageBox("Specified Plug-in Module cannot be removed." + crlf + "Registry: " + error,
                  "Quellon Tools Plug-in Modules", ui::Buttons::Ok, ui::Icon::Warning);
    return false;
}

// The code is read as an errno value: its number and the system's text for it both appear in the
// message.
std::string toolFailureText(const std::string& name, int code) {
    return "Specified Tools Plug-in Module \"" + name + "\" cannot be execute." + crlf +
           "Quellon Central has returned code: " + std::to_string(code) + crlf + "[" + systemText(code) + ".]" + crlf +
           "Please, contact the Quellon support.";
}

// Code 0 is silent. What a started program's failure looks like to the operator is decided by
// toolFailureText.
void runToolPlugin(ui::UiServices& ui, const ToolObject& tool) {
    int code = runCommandLine(tool.executable, false, tool.wait);
    if (code != 0) ui.messageBox(toolFailureText(tool.name, code), "Tools", ui::Buttons::Ok, ui::Icon::Warning);
}

ToolProperties toolProperties(const ToolObject& tool) {
    ToolProperties p{"Tool Properties", tool.name, tool.description, "", "", ""};
    if (tool.kind == 0) {
        p.status = "Build-in module";
        // A built-in tool has no command line and no run type, so both fields get the same
        // placeholder.
        p.executable = p.runType = "<undefined>";
    } else {
        p.status = "Plug-in module";
        p.executable = tool.executable;
        p.runType = tool.wait ? waitText : noWaitText;
    }
    return p;
}

}  // namespace console
