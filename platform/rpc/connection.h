#pragma once
// One socket between two processes and the objects that cross it. Each side
// keeps a table of the objects it has handed out (with how many references
// the peer holds) and of the proxies it holds for the peer's objects; id 0 is
// the root object that the accepting side serves (a class factory, an entry
// of the running object table).
//
// One thread at a time reads the socket (it holds the reader role) and
// decodes messages: replies go to the waiting caller, calls to the thread
// waiting in their chain or else to a thread of their own. A caller reads its
// reply itself when nobody else is reading, so the reply wakes one thread only;
// when nobody reads, standby threads wait for input on an epoll set that
// reports the socket only then. A malformed message closes this connection
// only, with a line on stderr.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/rpc/call_chain.h"
#include "platform/rpc/message_codec.h"

namespace quellon::rpc {

class Proxy;

class Connection final : public std::enable_shared_from_this<Connection>, private Marshaler {
public:
    // The side that connected closes the connection once nothing crosses it
    // any more; the accepting side keeps it until the peer goes.
    enum class Role { Initiator, Acceptor };

    // Takes the socket and starts reading. root is served as object 0 (may be null).
    static std::shared_ptr<Connection> start(int fd, Role role, Ref<Object> root, std::string peerName);
    ~Connection();

    // A proxy for the peer's root object.
    Ref<Object> rootProxy();

    // A call through a proxy. byName selects name over id; kind may also be
    // lookupNameKind or typeNameKind.
    Variant call(uint64_t object, uint8_t kind, DispId id, std::string_view name, bool byName, Args args);

    bool alive() const;
    // Shuts the socket; the reader then fails every waiting call.
    void close();
    const std::string& peerName() const { return peer_; }

    // Closes every connection of the process (a server that ends).
    static void closeAll();
    // Objects of this process that peers hold references to, over all connections.
    static int64_t exportedObjects();

private:
    friend class Proxy;
    Connection(int fd, int epollFd, int stopFd, Role role, Ref<Object> root, std::string peer);

    // A thread that reads whenever input comes while nobody holds the role.
    void standbyLoop();
    // Reads while holding the role as a standby; false when the thread should leave.
    bool readAsStandby();
    // Reads while holding the role for a waiting caller until something arrives
    // for it; false when its time ran out.
    bool readFor(Waiter& w, std::optional<std::chrono::steady_clock::time_point> deadline);
    bool takeRole();
    // Hands the socket back to the standbys. standby: the thread becomes one again.
    void releaseRole(bool standby = false);
    void watch(bool on);
    // Handles the complete messages read; a call needing a thread of its own is
    // returned when mayServe (the first one only), else posted.
    Task drain(bool mayServe);
    enum class Fill { Data, Empty, Closed };
    // Reads what the socket holds without blocking.
    Fill fill();
    void failOn(std::exception_ptr e);
    // The call as a task, or null when it went to the thread waiting in its chain.
    Task handleCall(CallMessage&& call);
    void handleReply(ReplyMessage&& reply);
    void handleRelease(const ReleaseMessage& release);
    void serve(CallMessage& call, const Ref<Object>& target);
    void resolve(Variant& v);
    Ref<Object> importRef(const WireObject& w);
    WireObject marshal(const Ref<Object>& object) override;
    bool send(const std::vector<uint8_t>& frame);
    void die(const std::string& why, bool log);
    void proxyGone(Proxy* proxy, uint64_t id, bool root);
    void closeIfUnused();

    struct Export {
        Ref<Object> object;
        uint32_t refs = 0;
    };

    const int fd_;
    const int epollFd_;
    const int stopFd_;  // readable once the connection is dead: standbys leave
    const Role role_;
    const Ref<Object> root_;
    const std::string peer_;

    std::mutex writeMutex_;
    mutable std::mutex mutex_;  // everything below
    bool dead_ = false;
    std::unordered_map<uint64_t, Export> exports_;
    std::unordered_map<const Object*, uint64_t> exportIds_;
    std::unordered_map<uint64_t, Proxy*> imports_;
    std::unordered_map<uint64_t, Waiter*> pending_;
    int liveProxies_ = 0;
    uint64_t nextExport_ = 1;
    std::atomic<uint64_t> nextCall_{1};
    bool roleHeld_ = false;  // else the epoll set reports the socket
    int standbys_ = 1;       // threads of standbyLoop that are not serving a call
    // What has been read but not handled; only the holder of the role touches it.
    std::vector<uint8_t> readBuffer_;
    size_t readHave_ = 0;
};

// An object of another process: every call crosses the connection.
class Proxy final : public Object {
public:
    ~Proxy() override;

    DispId dispIdOf(std::string_view name) const override;
    Variant invoke(DispId id, CallKind kind, Args args) override;
    Variant invokeByName(std::string_view name, CallKind kind, Args args) override;
    std::string typeName() const override;

    const std::shared_ptr<Connection>& connection() const { return conn_; }
    uint64_t remoteId() const { return id_; }

private:
    friend class Connection;
    Proxy(std::shared_ptr<Connection> conn, uint64_t id, bool root) : conn_(std::move(conn)), id_(id), root_(root) {}

    const std::shared_ptr<Connection> conn_;
    const uint64_t id_;
    const bool root_;
    uint32_t wireRefs_ = 1;  // references the peer counts for us; guarded by the connection's mutex
    mutable std::mutex typeMutex_;
    mutable std::string typeName_;
};

// Whether the object lives in another process.
bool isProxy(const Object* o);

}  // namespace quellon::rpc
