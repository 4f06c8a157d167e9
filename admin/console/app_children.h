#pragma once
// What a started application shows below its node: its services (with the
// consoles the operator attaches to them), its sessions and its statistics.
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "admin/console/console_tree.h"

namespace console {

inline constexpr int imageService = 9;
inline constexpr int imageSessionFree = 12;
inline constexpr int imageSessionActive = 13;
inline constexpr int imageSessionLocked = 14;
inline constexpr int imageStatistic = 20;

// One service of an application. Its console may be detached from another
// thread (the service console calling back), so the attached console is
// guarded, and no lock is held while the console or the service is called:
// either may call back into the console program on the way.
class ServiceObject {
public:
    ServiceObject(const Variant& entry, std::string appKey);
    ~ServiceObject();  // detaches

    const std::string consoleUid;
    std::string description, key, progId, clsid, appKey;
    Variant ref;
    bool refUsable = false;
    std::string consoleProgId;

    // The attached console, created and handed the central at the first call.
    // Empty without a console progID; raises when the console cannot be made.
    Variant attach(const Variant& central);
    void detach();
    Variant console() const;

private:
    mutable std::mutex mutex_;
    Variant console_;
    Variant central_;
};

// The services of every Services node, in the order they were loaded, for
// the lookup by console identifier that arrives on a thread of its own.
class ConsoleDirectory {
public:
    void add(const std::shared_ptr<ServiceObject>& s);
    void remove(const ServiceObject* s);
    // Detaches the console of every service holding the identifier (any
    // letter case): 0 when one was found, -15 otherwise.
    int32_t findAndDetach(const std::string& consoleUid);

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<ServiceObject>> services_;
};

class ServicesObject {
public:
    ServicesObject(ConsoleDirectory& directory, const ApplicationObject& app);
    ~ServicesObject();
    std::vector<std::pair<std::string, std::shared_ptr<ServiceObject>>> list;

private:
    ConsoleDirectory& directory_;
};

// One row of the server's session array, every cell as text.
struct SessionObject {
    std::array<std::string, 19> columns;
    const std::string& sid() const { return columns[0]; }
    bool active() const;  // "Active" in any case
};

std::vector<SessionObject> loadSessions(const ApplicationObject& app);
// The list row of a session: image and values in the list's order.
Row sessionRow(const ApplicationObject& app, const SessionObject& s);

struct SessionMenu {
    bool lock = false, unlock = false, release = false;
};
// The items enabled for a row's image (no row: all off); other images keep current.
SessionMenu sessionMenu(int image, bool hasRow, SessionMenu current);

// The nine figures, recomputed from the sessions and the application's
// information. A hits cell that is not a number raises std::invalid_argument.
std::vector<std::pair<std::string, std::string>> loadStatistics(ApplicationObject& app);

}  // namespace console
