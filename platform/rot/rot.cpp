#include "platform/rot/rot.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/automation/classinfo.h"
#include "platform/rpc/connection.h"
#include "platform/rpc/endpoint.h"
#include "platform/rpc/runtime_dir.h"

namespace quellon::rot {
namespace {

constexpr DispId getDispId = 1;

// What the connections to an entry share: revoking it stops handing the object out.
struct Shared {
    std::mutex mutex;
    std::string name;
    Ref<Object> object;
};

AutomationError unavailable(std::string_view name) {
    return AutomationError(MK_E_UNAVAILABLE, "No running object is registered as '" + std::string(name) + "'");
}

// The root object of a connection to an entry.
class EntryRoot final : public Object {
public:
    explicit EntryRoot(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<EntryRoot>("", "", "RunningObject").method("get", getDispId, &EntryRoot::get);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

private:
    Ref<Object> get(const std::string& name) {
        std::lock_guard lock(shared_->mutex);
        // Two names may share a socket name; the entry answers only to its own.
        if (!shared_->object || !text::iequals(name, shared_->name)) throw unavailable(name);
        return shared_->object;
    }
    std::shared_ptr<Shared> shared_;
};

struct Entry {
    std::shared_ptr<Shared> shared;
    std::unique_ptr<rpc::Endpoint> endpoint;
};

struct Table {
    std::mutex mutex;
    std::map<Cookie, Entry> entries;
    std::unordered_map<std::string, Cookie, text::IHash, text::IEqual> byName;
    Cookie next = 1;
};

Table& table() {
    static Table* t = new Table;  // entries of a process live as long as it does
    return *t;
}

// Objects found in other processes, by name.
struct LookupCache {
    struct Found {
        std::shared_ptr<rpc::Connection> connection;
        Ref<Object> object;
        std::filesystem::path runtimeDir;  // the runtime folder setting it was found under
        std::filesystem::path socket;
    };
    std::mutex mutex;
    // Shared and never changed once made: a lookup takes a reference under the
    // lock instead of copying the entry's paths.
    std::unordered_map<std::string, std::shared_ptr<const Found>, text::IHash, text::IEqual> found;
};

LookupCache& lookupCache() {
    static LookupCache* c = new LookupCache;  // proxies in it must outlive static destruction
    return *c;
}

std::filesystem::path socketOf(std::string_view name) {
    return rpc::runtimeSubdir("rot") / (rpc::socketNameFor(name) + ".sock");
}

// A new connection to the entry's socket, and the object the entry hands out over it.
std::pair<std::shared_ptr<rpc::Connection>, Ref<Object>> lookUpOver(const std::filesystem::path& socket, std::string_view name) {
    int fd = rpc::connectEndpoint(socket);
    if (fd < 0) throw unavailable(name);
    auto conn = rpc::Connection::start(fd, rpc::Connection::Role::Initiator, nullptr, "the process that registered '" + std::string(name) + "'");
    try {
        Ref<Object> root = conn->rootProxy();
        Variant args[1] = {Variant(name)};
        return {conn, root->invoke(getDispId, Method, args).toObject()};
    } catch (const AutomationError& e) {
        if (e.code() == RPC_E_DISCONNECTED) throw unavailable(name);
        throw;
    }
}

}  // namespace

Cookie registerObject(std::string_view name, Ref<Object> object) {
    if (!object) throw AutomationError(E_POINTER, "Registering '" + std::string(name) + "' needs an object");
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (t.byName.count(name))
        throw AutomationError(E_FAIL, "A running object is already registered as '" + std::string(name) + "'");
    auto shared = std::make_shared<Shared>();
    shared->name = std::string(name);
    shared->object = std::move(object);
    std::unique_ptr<rpc::Endpoint> endpoint;
    try {
        endpoint = std::make_unique<rpc::Endpoint>(socketOf(name), [shared](int fd) {
            rpc::Connection::start(fd, rpc::Connection::Role::Acceptor, make<EntryRoot>(shared),
                                   "a process looking up '" + shared->name + "'");
        });
    } catch (const std::exception& e) {
        if (rpc::Endpoint::isServedElsewhere(e))
            throw AutomationError(E_FAIL, "Another process has registered a running object as '" + std::string(name) + "'");
        throw;
    }
    Cookie cookie = t.next++;
    t.byName.emplace(std::string(name), cookie);
    t.entries.emplace(cookie, Entry{std::move(shared), std::move(endpoint)});
    return cookie;
}

Ref<Object> getObject(std::string_view name) {
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        if (auto it = t.byName.find(name); it != t.byName.end()) return t.entries.at(it->second).shared->object;
    }
    // Callers look the same entry up for every request: the object found last
    // time is reused while its connection lives and the entry still exists.
    // Only a changed setting costs the folder's checks again.
    LookupCache& cache = lookupCache();
    {
        // The entry's socket is checked outside the lock: the callers of every
        // request would otherwise queue behind each other's file system call.
        std::shared_ptr<const LookupCache::Found> f;
        {
            std::lock_guard lock(cache.mutex);
            auto it = cache.found.find(name);
            if (it != cache.found.end()) f = it->second;
        }
        if (f) {
            struct stat st;
            if (rpc::isRuntimeDir(f->runtimeDir) && f->connection->alive() && ::stat(f->socket.c_str(), &st) == 0)
                return f->object;
            std::lock_guard lock(cache.mutex);
            auto it = cache.found.find(name);
            if (it != cache.found.end() && it->second == f) cache.found.erase(it);
        }
    }
    std::filesystem::path dir = rpc::runtimeDirPath();
    std::filesystem::path socket = socketOf(name);
    auto [conn, found] = lookUpOver(socket, name);
    std::lock_guard lock(cache.mutex);
    cache.found[std::string(name)] = std::make_shared<const LookupCache::Found>(LookupCache::Found{conn, found, dir, socket});
    return found;
}

Ref<Object> getObjectOverItsSocket(std::string_view name) { return lookUpOver(socketOf(name), name).second; }

void revoke(Cookie cookie) {
    Ref<Object> dropped;
    std::unique_ptr<rpc::Endpoint> endpoint;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        auto it = t.entries.find(cookie);
        if (it == t.entries.end()) throw AutomationError(E_INVALIDARG, "No running object has cookie " + std::to_string(cookie));
        {
            std::lock_guard sl(it->second.shared->mutex);
            dropped = std::move(it->second.shared->object);
            t.byName.erase(it->second.shared->name);
        }
        endpoint = std::move(it->second.endpoint);
        t.entries.erase(it);
    }
    endpoint.reset();  // stops accepting and removes the socket
}

}  // namespace quellon::rot
