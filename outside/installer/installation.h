#pragma once
// One run of a package, as an installer runs it: the sequence's immediate
// actions first (which may schedule deferred and rollback actions), then the
// deferred script; when a deferred action fails, the rollback actions
// scheduled before it run in reverse order. Messages, boxes (answered OK)
// and, at the end, the properties that actions set are written to `out`.
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "outside/installer/package.h"

namespace quellon::installer_host {

class Installation {
public:
    Installation(Package package, std::ostream& out);

    void setProperty(const std::string& name, const std::string& value);
    // 0 on success, else the installer error code that ended it (1603).
    uint32_t run(bool install);

    const std::map<std::string, std::string>& properties() const { return properties_; }

private:
    class ActionSession;
    friend class ActionSession;
    enum class Phase { Immediate, Script, Rollback };
    struct Scheduled {
        std::string name;
        const Action* action;
        std::string data;
    };

    uint32_t runAction(const std::string& name, Phase phase, const std::string& data);
    uint32_t doAction(const std::string& name);
    void note(const std::string& line);

    Package package_;
    std::ostream& out_;
    std::map<std::string, std::string> properties_;
    std::vector<std::string> setByActions_;
    std::vector<Scheduled> script_;
};

}  // namespace quellon::installer_host
