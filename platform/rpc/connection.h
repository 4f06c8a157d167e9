#pragma once
// Two processes and the objects that cross between them. Each side keeps a
// table of the objects it has handed out (with how many references the peer
// holds) and of the proxies it holds for the peer's objects; id 0 is the root
// object that the accepting side serves (a class factory, an entry of the
// running object table).
//
// The first socket is the control lane: it carries lane openings and
// releases, and a thread of its own reads it. Each thread that calls over
// the connection opens a lane of its own (its descriptors passed over the
// control lane), waits for its replies by reading that lane itself, and runs
// there the callbacks of its call chain. The side that serves a lane reads it
// on a thread of its own and runs each call on that thread, unless the
// process is single-threaded (then its one thread runs the calls in order).
// A malformed message closes this connection only, with a line on stderr.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rpc/call_batch.h"
#include "platform/rpc/call_chain.h"
#include "platform/rpc/lane.h"
#include "platform/rpc/message_codec.h"
#include "platform/rpc/peer_process.h"

namespace quellon::rpc {

class Proxy;

class Connection final : public std::enable_shared_from_this<Connection>, private Marshaler {
public:
    // The side that connected closes the connection once nothing crosses it
    // any more; the accepting side keeps it until the peer goes.
    enum class Role { Initiator, Acceptor };

    // Takes the socket and starts reading. root is served as object 0 (may be null);
    // peerProcess: the peer's process id where this side started it, else 0.
    static std::shared_ptr<Connection> start(int fd, Role role, Ref<Object> root, std::string peerName,
                                             int32_t peerProcess = 0);
    ~Connection();

    // A proxy for the peer's root object.
    Ref<Object> rootProxy();

    // A call through a proxy. byName selects name over id; kind may also be
    // lookupNameKind or typeNameKind.
    Variant call(uint64_t object, uint8_t kind, DispId id, std::string_view name, bool byName, Args args);
    // The calls of a batch, all in one write (see call_batch.h); every fixed
    // target is a proxy of this connection.
    std::vector<BatchReply> callBatch(std::span<BatchCall> calls);

    bool alive() const;
    // Shuts the sockets; every waiting call then fails.
    void close();
    const std::string& peerName() const { return peer_; }
    int32_t peerProcess() const { return peerProcess_.pid(); }
    // Ends the peer's process, where this side started it, and waits up to `wait` for it to be gone;
    // false when there is no such process, or it is still there.
    bool endPeer(std::chrono::milliseconds wait) const { return peerProcess_.end(wait); }

    // Closes every connection of the process (a server that ends).
    static void closeAll();
    // Objects of this process that peers hold references to, over all connections.
    static int64_t exportedObjects();
    // Whether any connection of the process is still open.
    static bool anyAlive();

private:
    friend class Proxy;
    Connection(int fd, Role role, Ref<Object> root, std::string peer, int32_t peerProcess);

    // Who is reading the lane a message came from.
    enum class Reader {
        Server,  // the lane's own thread, serving calls
        Waiter,  // a thread waiting for a reply
        Control  // the control lane's thread
    };
    enum class Wait { Progress, Closed, TimedOut };

    void controlLoop();
    void serveLane(const std::shared_ptr<Lane>& lane);
    // The lane the current thread calls over: the one whose call it serves
    // right now, else its own (opened on first use).
    std::shared_ptr<Lane> laneForCall();
    std::shared_ptr<Lane> openLane();
    // The lane the peer reads now for this thread, or null; own tells
    // whether it is the thread's own lane rather than one it serves.
    std::shared_ptr<Lane> laneForRelease(bool& own);
    // Reads the lane until w has its reply or a task, the lane ends, or time runs out.
    // Sends the frames of w's calls and waits for their replies, serving the
    // calls of its chain meanwhile; throws when the connection fails.
    void exchange(const std::shared_ptr<Lane>& lane, std::span<const uint8_t> frames, Waiter& w);
    // A reply's result, its out-parameters written to args; throws its error.
    Variant takeReply(ReplyMessage& r, Args args);
    Wait readFor(const std::shared_ptr<Lane>& lane, Waiter& w, std::optional<std::chrono::steady_clock::time_point> deadline);
    void handle(Message&& m, const std::shared_ptr<Lane>& lane, Reader reader);
    // One call, or the calls of a batch.
    void handleCalls(std::vector<CallMessage>&& calls, const std::shared_ptr<Lane>& lane, Reader reader);
    void handleReply(ReplyMessage&& reply, Lane& lane);
    void handleRelease(const ReleaseMessage& release, Lane& lane, Reader reader);
    // Hands a task that came over the lane to the thread of its chain that waits here; false when none does.
    bool deliver(uint64_t chain, Task& task, Lane& lane, Reader reader);
    Ref<Object> targetOf(const CallMessage& call);
    // Runs the call; its arguments go to keep, to be let go once the reply
    // is sent, since the reply may refer to them.
    ReplyMessage serve(CallMessage& call, const Ref<Object>& target, std::vector<Variant>& keep);
    // Appends the reply, or the error that encoding it met.
    void encodeServed(std::vector<uint8_t>& out, const ReplyMessage& reply);
    void encodeError(std::vector<uint8_t>& out, uint64_t callId, const AutomationError& e);
    void failOn(std::exception_ptr e);
    void resolve(Variant& v);
    Ref<Object> importRef(const WireObject& w);
    WireObject marshal(const Ref<Object>& object) override;
    void die(const std::string& why, bool log);
    void proxyGone(Proxy* proxy, uint64_t id, bool root);
    void closeIfUnused();

    struct Export {
        Ref<Object> object;
        uint32_t refs = 0;
    };

    const uint64_t serial_;  // tells connections apart where addresses are reused
    const std::shared_ptr<Lane> control_;
    const Role role_;
    const Ref<Object> root_;
    const std::string peer_;
    const PeerProcess peerProcess_;

    mutable std::shared_mutex mutex_;  // everything below; calls only read the exports
    std::atomic<bool> dead_{false};    // set under the mutex
    std::unordered_map<uint64_t, Export> exports_;
    std::unordered_map<const Object*, uint64_t> exportIds_;
    std::unordered_map<uint64_t, Proxy*> imports_;
    std::vector<std::weak_ptr<Lane>> lanes_;  // every lane but the control lane, to shut them when dying
    std::atomic<int> liveProxies_{0};  // changed under the mutex
    std::atomic<int> inFlight_{0};     // calls waiting for their replies
    uint64_t nextExport_ = 1;
    std::atomic<uint64_t> nextCall_{1};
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
// The process an object lives in, where this process started it (a local server); else 0.
int32_t processOf(const Object* o);
// Whether a call on the object fails because its process is gone.
bool processGone(const Object* o);
// Ends the process an object lives in, where this process started it, and waits up to `wait` for it
// to be gone; false when the object lives in no such process, or its process is still there.
bool endProcessOf(const Object* o, std::chrono::milliseconds wait);

// A call that was not sent: nothing of it reached the peer, which is as it was. Its caller had no
// time left (RPC_E_TIMEOUT, as for any call that ran out of time), or the peer's process was gone
// before the whole call could reach it (RPC_E_DISCONNECTED, as for any call whose peer went).
class NotSent : public AutomationError {
public:
    explicit NotSent(std::string description) : AutomationError(RPC_E_TIMEOUT, std::move(description)) {}
    NotSent(HRESULT code, std::string description) : AutomationError(code, std::move(description)) {}
};

// Whether the caller of the call this thread serves for another process still waits for its answer:
// its connection is open and its time, less the margin for the answer's way back, has not run out.
// A write that is to be done only if its caller learns of it asks this right before it commits.
// True on a thread that serves no such call.
bool callerWaits();

}  // namespace quellon::rpc
