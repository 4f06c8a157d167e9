/*
 * Runs a package's actions, which are functions in dynamic libraries, and writes a log of what
 * they do. The run goes through a sequence in which immediate actions execute at once, while
 * deferred and rollback ones are queued in a script together with their data. The script is played
 * afterwards, provided that the sequence succeeded. Every call gets its own ActionSession, through
 * which the library reaches properties, tables and messages as far as the current phase permits.
 */
#include "outside/installer/installation.h"

#include <algorithm>
#include <ostream>

#include "outside/installer/table_view.h"
#include "platform/installer/installer.h"
#include "platform/os/dynamic_library.h"

namespace quellon::installer_host {

namespace in = quellon::installer;
using ActionEntry = uint32_t (*)(in::Handle);

namespace {

// Control characters (the separators of action data) shown as \xNN.
std::string printable(const std::string& text) {
    std::string out;
    // The unsigned type matters twice: bytes from 0x80 up pass as printable, which keeps UTF-8
    // text whole, and the shift below cannot give a negative index. Byte 0x1F becomes \x1F.
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7F) {
            out += char(c);
            continue;
        }
        const char* hex = "0123456789ABCDEF";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

}  // namespace

// What one action call sees of the installation.
class Installation::ActionSession : public in::Session {
public:
    ActionSession(Installation& owner, std::string action, Phase phase, std::string data)
        : owner_(owner), action_(std::move(action)), phase_(phase), data_(std::move(data)) {}

    std::string property(std::string_view name) override {
        // Outside the immediate phase the sole readable property is CustomActionData, filled with
        // the data stored at scheduling time. Other names read as empty, just like a property that
        // does not exist.
        if (phase_ != Phase::Immediate) return name == "CustomActionData" ? data_ : std::string();
        auto it = owner_.properties_.find(std::string(name));
        return it == owner_.properties_.end() ? std::string() : it->second;
    }
    uint32_t setProperty(std::string_view name, std::string_view value) override {
        if (phase_ != Phase::Immediate) return in::kFunctionFailed;
        owner_.setProperty(std::string(name), std::string(value));
        std::string n(name);
        // Each name is kept once, in the order of first setting, for the report at the end of the
        // run. A name stays listed even when the action set it to an empty value and so removed
        // it.
        if (std::find(owner_.setByActions_.begin(), owner_.setByActions_.end(), n) == owner_.setByActions_.end())
            owner_.setByActions_.push_back(n);
        return in::kSuccess;
    }
    std::unique_ptr<in::View> openView(std::string_view query, uint32_t& error) override {
        if (phase_ != Phase::Immediate) {
            error = in::kFunctionFailed;
            return nullptr;
        }
        return openTableView(owner_.package_, query, error);
    }
    uint32_t doAction(std::string_view action) override {
        if (phase_ != Phase::Immediate) return in::kFunctionFailed;
        // An immediate action runs nested inside the calling one; a deferred or rollback action is
        // just added to the script.
        return owner_.doAction(std::string(action));
    }
    int32_t message(uint32_t kind, const in::Record& record) override {
        // The top byte tells the type of message; the lower bits are masked off so that they
        // cannot disturb the comparisons.
        const uint32_t type = kind & 0xFF000000u;
        if (type == in::kMessageActionData) {
            std::string fields;
            // Data fields count from 1, since field 0 is the place of the template. Fields a and b
            // are logged as "a, b".
            for (unsigned i = 1; i <= record.fieldCount(); ++i) fields += (i > 1 ? ", " : "") + record.text(i);
            owner_.note("  " + action_ + ": " + fields);
        } else if (type == in::kMessageError || type == in::kMessageWarning) {
            std::string tmpl = record.text(0);
            // A record without its own template is looked up in the package's messages by the
            // number in field 1. If that field holds no number, or the package has no such
            // message, a template of fields 2 and 3 is used.
            if (tmpl.empty()) {
                auto number = record.integer(1);
                auto it = number ? owner_.package_.messages.find(*number) : owner_.package_.messages.end();
                tmpl = it != owner_.package_.messages.end() ? it->second : "[2] [3]";
            }
            owner_.note(std::string(type == in::kMessageError ? "Error " : "Warning ") + record.text(1) + ": " +
                        in::formatTemplate(tmpl, record, *this));
        } else if (type == in::kMessageUser) {
            owner_.note("Box \"" + record.text(1) + "\": " + record.text(0) + " [OK]");
        } else {
            owner_.note("Info: " + in::formatTemplate(record.text(0), record, *this));
        }
        return in::kAnswerOk;
    }
    bool mode(uint32_t runMode) override {
        if (runMode == in::kRunModeRollback) return phase_ == Phase::Rollback;
        if (runMode == in::kRunModeScheduled) return phase_ == Phase::Script;
        return false;
    }

private:
    Installation& owner_;
    std::string action_;
    Phase phase_;
    std::string data_;
};

// The properties are copied from package_, not from the parameter, which has been moved from by
// then. This relies on package_ being declared before properties_. The stream is held by reference
// and must outlive the installation.
Installation::Installation(Package package, std::ostream& out)
    : package_(std::move(package)), out_(out), properties_(package_.properties) {}

void Installation::setProperty(const std::string& name, const std::string& value) {
    if (value.empty()) properties_.erase(name);  // an empty value removes a property
    else properties_[name] = value;
}

// Flushed line by line, so the log is already written if an action brings the process down.
void Installation::note(const std::string& line) { out_ << line << '\n' << std::flush; }

uint32_t Installation::runAction(const std::string& name, Phase phase, const std::string& data) {
    // at() throws for an unknown name; doAction has looked the name up before it runs or queues
    // anything.
    const Action& action = package_.actions.at(name);
    std::string error;
    void* library = os::openLibrary(action.library.string(), error);
    if (!library) {
        note("Action " + name + ": cannot load " + action.library.string() + ": " + error);
        // A missing library or entry counts as a failed action, so ignoreFailure covers it as
        // well.
        return in::kInstallFailure;
    }
    auto entry = reinterpret_cast<ActionEntry>(os::librarySymbol(library, action.entry.c_str()));
    if (!entry) {
        note("Action " + name + ": " + action.library.string() + " has no entry " + action.entry);
        return in::kInstallFailure;
    }
    const char* label = phase == Phase::Immediate ? "" : phase == Phase::Script ? " (deferred)" : " (rollback)";
    note("Action " + name + label);
    // The library gets a handle and not the session itself. The handle must stay open until the
    // entry has returned, and the session refers back to this object.
    in::Handle install = in::openSession(std::make_shared<ActionSession>(*this, name, phase, data));
    const uint32_t result = entry(install);
    in::closeHandle(install);
    return result;
}

uint32_t Installation::doAction(const std::string& name) {
    auto it = package_.actions.find(name);
    if (it == package_.actions.end()) {
        note("Action " + name + ": not in the package");
        return in::kInstallFailure;
    }
    if (it->second.kind == Action::Immediate) return runAction(name, Phase::Immediate, {});
    // Deferred work takes the value of the property named like it as its data.
    auto data = properties_.find(name);
    // The property's value is copied now, so later changes to it do not reach the queued action.
    // The action pointer stays valid because the package's actions are not changed after
    // construction.
    script_.push_back({name, &it->second, data == properties_.end() ? std::string() : data->second});
    return in::kSuccess;
}

uint32_t Installation::run(bool install) {
    uint32_t result = in::kSuccess;
    for (const std::string& name : install ? package_.installSequence : package_.uninstallSequence) {
        uint32_t rc = doAction(name);
        if (rc == in::kNoMoreItems) break;  // the action ends the sequence, successfully
        // at() relies on sequence names being known, which parsePackage checks for packages read
        // from a file.
        if (rc != in::kSuccess && !package_.actions.at(name).ignoreFailure) {
            note("Action " + name + " failed: " + std::to_string(rc));
            result = in::kInstallFailure;
            break;
        }
    }
    // If the sequence failed, no queued action has started, so the script is dropped and there is
    // nothing to roll back.
    if (result == in::kSuccess) {
        // Rollbacks are collected as the script passes them, so just those queued before the
        // failing action run. With R1, D1, R2, D2, R3 and a failing D2, the order is R2, then R1.
        // The pointers into script_ hold because sessions refuse doAction outside the immediate
        // phase, so the vector cannot grow here.
        std::vector<const Scheduled*> rollbacks;
        for (const Scheduled& s : script_) {
            if (s.action->kind == Action::Rollback) {
                rollbacks.push_back(&s);
                continue;
            }
            uint32_t rc = runAction(s.name, Phase::Script, s.data);
            if (rc == in::kSuccess || s.action->ignoreFailure) continue;
            note("Action " + s.name + " failed: " + std::to_string(rc) + "; rolling back");
            for (auto r = rollbacks.rbegin(); r != rollbacks.rend(); ++r)
                runAction((*r)->name, Phase::Rollback, (*r)->data);  // a rollback's failure changes nothing more
            result = in::kInstallFailure;
            break;
        }
    }
    // Written after a failure too. A property that was removed in the end is shown with an empty
    // value.
    for (const std::string& name : setByActions_) {
        auto it = properties_.find(name);
        note("Property " + name + " = " + printable(it == properties_.end() ? std::string() : it->second));
    }
    note("Result " + std::to_string(result));
    return result;
}

}  // namespace quellon::installer_host
