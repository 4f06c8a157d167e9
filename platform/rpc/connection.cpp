#include "platform/rpc/connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "platform/automation/by_value.h"
#include "platform/automation/early_face.h"
#include "platform/automation/factory.h"
#include "platform/rpc/executor.h"

namespace quellon::rpc {
namespace {

std::atomic<int64_t> exportCount{0};
std::atomic<uint64_t> connectionSerial{0};

struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<Connection>> all;
};
Registry& connections() {
    static Registry* r = new Registry;  // reader threads may outlive static destruction
    return *r;
}

// A peer that breaks the protocol; its connection is closed.
struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

AutomationError disconnected(const std::string& peer) {
    return AutomationError(RPC_E_DISCONNECTED, "The object's process (" + peer + ") has disconnected");
}

// The same for a call that found the connection gone before all of it was written: the peer never
// read it, so nothing of it was done.
NotSent disconnectedBeforeSent(const std::string& peer) {
    return NotSent(RPC_E_DISCONNECTED, "The object's process (" + peer + ") has disconnected");
}

// When the caller stops waiting, which the call carries (0: never); a caller whose time has run out
// sends nothing, so that nothing it asked runs after it has given up.
uint64_t deadlineOfCall(const std::string& peer) {
    std::optional<std::chrono::milliseconds> left = replyTimeout();
    if (!left) return 0;
    if (left->count() <= 0) throw NotSent("No time was left for a call to the object's process (" + peer + ")");
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint64_t>((now + *left).count());
}

// The calls this thread serves for callers in other processes, innermost last: whether their callers
// still wait for the answers.
struct ServedCall {
    const Connection* connection;
    std::optional<std::chrono::steady_clock::time_point> deadline;  // less the margin for the answer's way back
};
thread_local std::vector<ServedCall> servedCalls;

class ServedCallScope {
public:
    ServedCallScope(const Connection* c, std::optional<std::chrono::steady_clock::time_point> deadline) {
        servedCalls.push_back({c, deadline});
    }
    ~ServedCallScope() { servedCalls.pop_back(); }
    ServedCallScope(const ServedCallScope&) = delete;
    ServedCallScope& operator=(const ServedCallScope&) = delete;
};

// Wakes the thread from poll when a task reaches its chain; -1 when none could be made.
int threadWakeFd() {
    struct Holder {
        int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ~Holder() {
            if (fd >= 0) ::close(fd);
        }
    };
    thread_local Holder h;
    return h.fd;
}

// The lanes of the current thread.
struct ThreadLanes {
    // Lanes the thread opened, one per connection it calls over.
    struct Own {
        uint64_t serial;
        std::weak_ptr<Connection> connection;
        std::shared_ptr<Lane> lane;
    };
    // Lanes whose call the thread is serving, innermost last. The peer reads
    // such a lane until the reply: releases may travel there, and calls too
    // when this thread is the lane's reader.
    struct Serving {
        const Connection* connection;
        const std::shared_ptr<Lane>* lane;  // held by the call being served
        bool reader;
    };
    std::vector<Own> own;
    std::vector<Serving> serving;
};
thread_local ThreadLanes threadLanes;

class ServingScope {
public:
    ServingScope(const Connection* c, const std::shared_ptr<Lane>& lane, bool reader) {
        threadLanes.serving.push_back({c, &lane, reader});
    }
    ~ServingScope() { threadLanes.serving.pop_back(); }
    ServingScope(const ServingScope&) = delete;
    ServingScope& operator=(const ServingScope&) = delete;
};

const ThreadLanes::Serving* servingFor(const Connection* c, bool readerOnly) {
    auto& s = threadLanes.serving;
    for (auto it = s.rbegin(); it != s.rend(); ++it)
        if (it->connection == c && (!readerOnly || it->reader) && !(*it->lane)->broken) return &*it;
    return nullptr;
}

}  // namespace

std::shared_ptr<Connection> Connection::start(int fd, Role role, Ref<Object> root, std::string peerName,
                                              int32_t peerProcess) {
    std::shared_ptr<Connection> c(new Connection(fd, role, std::move(root), std::move(peerName), peerProcess));
    {
        Registry& r = connections();
        std::lock_guard lock(r.mutex);
        std::erase_if(r.all, [](const std::weak_ptr<Connection>& w) { return w.expired(); });
        r.all.push_back(c);
    }
    std::thread([c] { c->controlLoop(); }).detach();
    return c;
}

Connection::Connection(int fd, Role role, Ref<Object> root, std::string peer, int32_t peerProcess)
    : serial_(connectionSerial.fetch_add(1, std::memory_order_relaxed) + 1),
      control_(std::make_shared<Lane>(fd, Lane::Kind::Control)),
      role_(role),
      root_(std::move(root)),
      // Errors name the process where it is known, so that a log tells which one is gone.
      peer_(peerProcess > 0 ? peer + ", process " + std::to_string(peerProcess) : std::move(peer)),
      peerProcess_(peerProcess) {}

Connection::~Connection() = default;

void Connection::closeAll() {
    std::vector<std::shared_ptr<Connection>> list;
    {
        Registry& r = connections();
        std::lock_guard lock(r.mutex);
        for (auto& w : r.all)
            if (auto c = w.lock()) list.push_back(std::move(c));
    }
    for (auto& c : list) c->close();
}

int64_t Connection::exportedObjects() { return exportCount.load(std::memory_order_relaxed); }

bool Connection::anyAlive() {
    Registry& r = connections();
    std::lock_guard lock(r.mutex);
    for (auto& w : r.all)
        if (auto c = w.lock(); c && c->alive()) return true;
    return false;
}

bool Connection::alive() const { return !dead_; }

bool callerWaits() {
    if (servedCalls.empty()) return true;
    const ServedCall& c = servedCalls.back();
    return c.connection->alive() && (!c.deadline || std::chrono::steady_clock::now() < *c.deadline);
}

void Connection::close() { die("", false); }

Ref<Object> Connection::rootProxy() {
    std::lock_guard lock(mutex_);
    if (dead_) throw disconnected(peer_);
    ++liveProxies_;
    return Ref<Object>(new Proxy(shared_from_this(), 0, true));
}

// ---- lanes ----

void Connection::controlLoop() {
    try {
        for (;;) {
            while (auto m = control_->next()) handle(std::move(*m), control_, Reader::Control);
            if (control_->fill(true) == Lane::Fill::Closed) {
                die("the peer closed the connection", false);
                return;
            }
        }
    } catch (...) {
        failOn(std::current_exception());
    }
}

void Connection::serveLane(const std::shared_ptr<Lane>& lane) {
    try {
        for (;;) {
            while (auto m = lane->next()) handle(std::move(*m), lane, Reader::Server);
            // A lane whose caller gave up is in no known state: the peer opens another.
            if (lane->broken || lane->fill(true) == Lane::Fill::Closed) return;
            if (lane->takeDescriptor() >= 0) throw ProtocolError("a descriptor on a call lane");
        }
    } catch (...) {
        failOn(std::current_exception());
    }
}

std::shared_ptr<Lane> Connection::laneForCall() {
    if (auto* s = servingFor(this, true)) {
        // What this thread deferred on its own lane goes first, as it would
        // if the call went there.
        for (auto& o : threadLanes.own)
            if (o.serial == serial_ && o.lane->hasDeferred()) o.lane->flushDeferred();
        return *s->lane;
    }
    for (auto& o : threadLanes.own)
        if (o.serial == serial_ && !o.lane->broken) return o.lane;
    return openLane();
}

std::shared_ptr<Lane> Connection::openLane() {
    std::erase_if(threadLanes.own, [](const ThreadLanes::Own& o) { return o.lane->broken || o.connection.expired(); });
    // calls[0] and replies[0] stay here; the peer reads calls[1] and writes replies[1].
    int calls[2], replies[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, calls) != 0)
        throw AutomationError(E_OUTOFMEMORY, "Cannot open a lane to " + peer_ + ": " + std::strerror(errno));
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, replies) != 0) {
        int e = errno;
        ::close(calls[0]);
        ::close(calls[1]);
        throw AutomationError(E_OUTOFMEMORY, "Cannot open a lane to " + peer_ + ": " + std::strerror(e));
    }
    auto lane = std::make_shared<Lane>(replies[0], calls[0], Lane::Kind::Opened);
    const int passed[2] = {calls[1], replies[1]};
    auto closePassed = [&] {
        ::close(calls[1]);
        ::close(replies[1]);
    };
    {
        std::lock_guard lock(mutex_);
        if (dead_) {
            closePassed();
            throw disconnectedBeforeSent(peer_);
        }
        std::erase_if(lanes_, [](const std::weak_ptr<Lane>& w) { return w.expired(); });
        lanes_.push_back(lane);
    }
    std::vector<uint8_t> frame;
    encodeLaneOpen(frame);
    bool sent = control_->sendWithDescriptors(frame, passed);
    closePassed();
    if (!sent) throw disconnectedBeforeSent(peer_);
    threadLanes.own.push_back({serial_, weak_from_this(), lane});
    return lane;
}

std::shared_ptr<Lane> Connection::laneForRelease(bool& own) {
    own = false;
    if (auto* s = servingFor(this, false)) return *s->lane;
    own = true;
    for (auto& o : threadLanes.own)
        if (o.serial == serial_ && !o.lane->broken) return o.lane;
    return nullptr;
}

Connection::Wait Connection::readFor(const std::shared_ptr<Lane>& shared, Waiter& w,
                                     std::optional<std::chrono::steady_clock::time_point> deadline) {
    Lane& lane = *shared;
    for (;;) {
        while (auto m = lane.next()) {
            handle(std::move(*m), shared, Reader::Waiter);
            std::lock_guard lock(w.mutex);
            if (w.done || !w.inbox.empty()) return Wait::Progress;
        }
        {
            std::lock_guard lock(w.mutex);
            if (!w.inbox.empty()) return Wait::Progress;
            w.polling = true;
        }
        int timeout = -1;
        if (deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
        }
        pollfd p[2] = {{lane.readFd(), POLLIN, 0}, {w.wakeFd, POLLIN, 0}};
        int n = ::poll(p, w.wakeFd >= 0 ? 2 : 1, timeout);
        int err = errno;
        {
            std::lock_guard lock(w.mutex);
            w.polling = false;
            if (!w.inbox.empty()) return Wait::Progress;
        }
        if (n < 0 && err != EINTR) throw std::system_error(err, std::generic_category(), "waiting for a reply");
        if (p[1].revents) {
            uint64_t v;
            [[maybe_unused]] ssize_t r = ::read(w.wakeFd, &v, sizeof v);
        }
        if (n == 0 && deadline && std::chrono::steady_clock::now() >= *deadline) return Wait::TimedOut;
        if (p[0].revents) {
            if (lane.fill(false) == Lane::Fill::Closed) return Wait::Closed;
            if (lane.takeDescriptor() >= 0) throw ProtocolError("a descriptor on a call lane");
        }
    }
}

// ---- handling what arrives ----

void Connection::handle(Message&& m, const std::shared_ptr<Lane>& lane, Reader reader) {
    if (auto* c = std::get_if<CallMessage>(&m)) {
        if (reader == Reader::Control) throw ProtocolError("a call on the control lane");
        std::vector<CallMessage> one;
        one.push_back(std::move(*c));
        handleCalls(std::move(one), lane, reader);
    } else if (auto* r = std::get_if<ReplyMessage>(&m)) {
        if (reader == Reader::Control) throw ProtocolError("a reply on the control lane");
        handleReply(std::move(*r), *lane);
    } else if (auto* rel = std::get_if<ReleaseMessage>(&m)) {
        handleRelease(*rel, *lane, reader);
    } else if (auto* b = std::get_if<BatchMessage>(&m)) {
        if (reader == Reader::Control) throw ProtocolError("a batch on the control lane");
        handleCalls(std::move(b->calls), lane, reader);
    } else {
        if (reader != Reader::Control) throw ProtocolError("a lane opened on a call lane");
        int readFd = control_->takeDescriptor();
        int writeFd = readFd < 0 ? -1 : control_->takeDescriptor();
        if (writeFd < 0) {
            if (readFd >= 0) ::close(readFd);
            throw ProtocolError("a lane opened without its two descriptors");
        }
        auto opened = std::make_shared<Lane>(readFd, writeFd, Lane::Kind::Served);
        {
            std::lock_guard lock(mutex_);
            if (dead_) return;
            std::erase_if(lanes_, [](const std::weak_ptr<Lane>& w) { return w.expired(); });
            lanes_.push_back(opened);
        }
        std::thread([self = shared_from_this(), opened] { self->serveLane(opened); }).detach();
    }
}

Ref<Object> Connection::targetOf(const CallMessage& call) {
    Ref<Object> target;
    {
        std::shared_lock lock(mutex_);
        if (call.object == 0) {
            target = root_;
        } else {
            auto it = exports_.find(call.object);
            if (it == exports_.end()) throw ProtocolError("call to object " + std::to_string(call.object) + " that was never handed out");
            target = it->second.object;
        }
    }
    if (!target) throw ProtocolError("call to a root object that this side does not serve");
    return target;
}

void Connection::handleCalls(std::vector<CallMessage>&& calls, const std::shared_ptr<Lane>& lane, Reader reader) {
    struct Item {
        CallMessage call;
        Ref<Object> target;  // null: an earlier call's (see earlierTargetKind)
        std::optional<AutomationError> failure;  // of its arguments
    };
    auto items = std::make_shared<std::vector<Item>>();
    items->reserve(calls.size());
    uint64_t chain = calls.front().chain;
    const bool lookupOnly = calls.size() == 1 && calls.front().kind == lookupNameKind;
    for (CallMessage& call : calls) {
        if (call.chain != chain) throw ProtocolError("a batch of calls of several chains");
        Ref<Object> target;
        if (call.kind == (Method | earlierTargetKind)) {
            if (call.object / 256 >= items->size()) throw ProtocolError("a call on what a later call gives back");
        } else {
            target = targetOf(call);
        }
        Item item{std::move(call), std::move(target), std::nullopt};
        try {
            if (item.call.hasObjects)
                for (Variant& a : item.call.args) resolve(a);
        } catch (const AutomationError& e) {
            item.failure = e;
        }
        items->push_back(std::move(item));
    }
    // The lane's own thread serves the calls in place unless the process serves
    // every call on its one thread, or a thread of the calls' chain waits here.
    // A name lookup only reads the class's table and waits for no call: the lane's
    // own thread answers it in any process, so that one whose serving thread is busy
    // (a connector waiting for the ERP's lock) still shows that it serves, and one
    // that answers nothing (stopped) is told apart from it.
    // A batch runs one call after the other as one task; the replies go back
    // in one write.
    bool inPlace = reader == Reader::Server && (!Executor::instance().singleThreaded() || lookupOnly);
    // reader: the thread running the calls reads the lane they came over, so
    // its own calls over this connection may travel there too.
    auto run = [self = shared_from_this(), items, lane](bool reader) mutable {
        {
            ServingScope scope(self.get(), lane, reader);
            std::vector<uint8_t> frames;
            std::vector<Variant> keep;
            // Also what the calls gave back, for the later calls made on it.
            std::vector<ReplyMessage> served;
            served.reserve(items->size());
            for (Item& item : *items) {
                Ref<Object> target = item.target;
                if (!target && !item.failure) {
                    const ReplyMessage& from = served[item.call.object / 256];
                    uint64_t slot = item.call.object % 256;
                    const Variant* v = slot == 0 ? &from.result : nullptr;
                    for (const auto& [i, out] : from.outs)
                        if (slot != 0 && i + 1 == slot) v = &out;
                    if (v && v->deref().isObject()) target = v->deref().object();
                    if (!target)
                        item.failure = AutomationError(E_POINTER, "The call that was to give the target of '" + item.call.name +
                                                                      "' gave no object");
                    item.call.kind = Method;
                }
                if (item.failure) {
                    self->encodeError(frames, item.call.callId, *item.failure);
                    served.emplace_back();
                } else {
                    served.push_back(self->serve(item.call, target, keep));
                    self->encodeServed(frames, served.back());
                }
            }
            lane->send(frames);
        }
        items.reset();
    };
    Task task = [run]() mutable { run(false); };
    if (deliver(chain, task, *lane, reader)) return;
    if (inPlace) {
        task = [&run] { run(true); };
        Executor::instance().run(task);
    } else {
        Executor::instance().post(std::move(task));
    }
}

void Connection::handleReply(ReplyMessage&& reply, Lane& lane) {
    try {
        if (reply.hasObjects) {
            resolve(reply.result);
            for (auto& [i, v] : reply.outs) resolve(v);
        }
    } catch (const AutomationError& e) {
        ReplyMessage err;
        err.callId = reply.callId;
        err.code = e.code();
        err.description = e.description();
        err.source = e.source();
        reply = std::move(err);
    }
    for (auto it = lane.waiting.rbegin(); it != lane.waiting.rend(); ++it) {
        Waiter& w = **it;
        if (reply.callId < w.callId || reply.callId - w.callId >= w.count) continue;
        uint64_t index = reply.callId - w.callId;
        std::lock_guard wl(w.mutex);
        if (!w.done) {
            (index == 0 ? w.reply : w.more[index - 1]) = std::move(reply);
            w.done = ++w.received == w.count;
        }
        return;
    }
    // Nobody waits for it on this lane any more. What it holds is released on
    // a worker: a proxy's release writes to a socket.
    auto late = std::make_shared<ReplyMessage>(std::move(reply));
    Executor::instance().post([late] { *late = ReplyMessage(); });
}

bool Connection::deliver(uint64_t chain, Task& task, Lane& lane, Reader reader) {
    // What a waiting thread reads on the lane of its call comes from the one serving that call (it
    // is that call's reader): it runs on the waiting thread, whatever its chain.
    if (reader == Reader::Waiter) {
        deliverTo(*lane.waiting.back(), task);
        return true;
    }
    return deliverToChain(chain, task, this);
}

void Connection::handleRelease(const ReleaseMessage& release, Lane& lane, Reader reader) {
    Ref<Object> dropped;
    {
        std::lock_guard lock(mutex_);
        // A release may still be read from a lane after the connection died,
        // which dropped every export already.
        if (dead_) return;
        auto it = exports_.find(release.object);
        if (it == exports_.end() || it->second.refs < release.count)
            throw ProtocolError("release of more references to object " + std::to_string(release.object) + " than were handed out");
        it->second.refs -= release.count;
        if (it->second.refs == 0) {
            dropped = std::move(it->second.object);
            exportIds_.erase(dropped.get());
            exports_.erase(it);
            exportCount.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    // The last reference goes where the releasing chain runs, so a caller that
    // released an object during a call sees it gone when the call returns.
    // Else a call lane's reader lets it go itself (it may call out like any
    // caller), unless the process runs everything on its one thread; the
    // control lane's reader must not wait on anything.
    if (!dropped) return;
    Task task = [o = std::move(dropped)]() mutable { o.reset(); };
    if (deliver(release.chain, task, lane, reader)) return;
    if (reader == Reader::Control || Executor::instance().singleThreaded()) Executor::instance().post(std::move(task));
    else task();
    // The side that connected may hold nothing of the peer's any more, nor the peer of its own.
    closeIfUnused();
}

void Connection::failOn(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const DecodeError& x) {
        die(std::string("malformed message: ") + x.what(), true);
    } catch (const ProtocolError& x) {
        die(std::string("protocol error: ") + x.what(), true);
    } catch (const std::exception& x) {
        die(x.what(), true);
    } catch (...) {
        die("an unknown failure", true);
    }
}

void Connection::die(const std::string& why, bool log) {
    if (log) std::fprintf(stderr, "quellon rpc: closing the connection with %s: %s\n", peer_.c_str(), why.c_str());
    std::vector<Ref<Object>> dropped;
    std::vector<std::shared_ptr<Lane>> lanes;
    {
        std::lock_guard lock(mutex_);
        if (dead_) return;
        dead_ = true;
        for (auto& w : lanes_)
            if (auto l = w.lock()) lanes.push_back(std::move(l));
        lanes_.clear();
        for (auto& [id, e] : exports_) dropped.push_back(std::move(e.object));
        exportCount.fetch_sub(static_cast<int64_t>(exports_.size()), std::memory_order_relaxed);
        exports_.clear();
        exportIds_.clear();
    }
    // Every thread reading a lane sees its end: waiting callers fail at once.
    for (auto& l : lanes) l->shut();
    control_->shut();
    // The peer's references are gone; the objects go on a worker, where their
    // destructors may call out without blocking this reader.
    if (!dropped.empty()) {
        auto holder = std::make_shared<std::vector<Ref<Object>>>(std::move(dropped));
        Executor::instance().post([holder] { holder->clear(); });
    }
    Executor::instance().wake();
}

void Connection::resolve(Variant& v) {
    switch (v.type()) {
    case VarType::Object:
        if (auto* w = dynamic_cast<WireRef*>(v.object().get())) v = Variant(importRef(w->wire));
        break;
    case VarType::Array:
        // Rows of texts and numbers are most of what arrays hold: only the
        // elements that can hold a reference are visited.
        for (Variant& e : v.mutableArray().elements())
            if (e.type() == VarType::Object || e.type() == VarType::Array) resolve(e);
        break;
    default: break;
    }
}

Ref<Object> Connection::importRef(const WireObject& w) {
    if (w.owner == RefOwner::Value) {
        // Rebuilt outside the lock: creating the class may load its library.
        Ref<Object> copy = createObject(w.valueClass);
        auto* value = copy ? earlyFace<ByValue>(*copy) : nullptr;
        if (!value) throw AutomationError(E_NOINTERFACE, "Class " + w.valueClass + " does not travel by value");
        Variant state = std::move(const_cast<WireObject&>(w).state);
        resolve(state);
        value->takeValue(std::move(state));
        return copy;
    }
    std::lock_guard lock(mutex_);
    if (w.owner == RefOwner::Receiver) {
        if (w.id == 0) {
            if (!root_) throw ProtocolError("reference to a root object that this side does not serve");
            return root_;
        }
        auto it = exports_.find(w.id);
        if (it == exports_.end()) throw ProtocolError("reference to object " + std::to_string(w.id) + " that was never handed out");
        return it->second.object;
    }
    if (w.id == 0) throw ProtocolError("a root object sent as a reference");
    auto it = imports_.find(w.id);
    if (it != imports_.end() && it->second->tryAddRef()) {
        Proxy* p = it->second;
        ++p->wireRefs_;
        Ref<Object> r(p);
        p->release();
        return r;
    }
    // A proxy whose last reference is just going keeps its own count; this is a new one.
    auto* p = new Proxy(shared_from_this(), w.id, false);
    imports_[w.id] = p;
    ++liveProxies_;
    return Ref<Object>(p);
}

// ---- serving a call ----

ReplyMessage Connection::serve(CallMessage& call, const Ref<Object>& target, std::vector<Variant>& keep) {
    ChainScope scope(call.chain);
    PartyScope party(call.party);
    std::optional<ReplyTimeout> bound;
    std::optional<std::chrono::steady_clock::time_point> answerBy;
    if (call.deadlineMs > 0) {
        const auto now = std::chrono::steady_clock::now();
        const std::chrono::milliseconds handedOn = handedOnBound(timeLeftUntil(call.deadlineMs));
        bound.emplace(handedOn);
        answerBy = now + handedOn;
    }
    ServedCallScope served(this, answerBy);
    std::vector<Variant> args(call.args.size());
    for (size_t i = 0; i < args.size(); ++i)
        args[i] = call.byRef[i] ? Variant::byRef(call.args[i]) : std::move(call.args[i]);

    ReplyMessage reply;
    reply.callId = call.callId;
    clearErrorInfo();
    try {
        if (call.kind == lookupNameKind) {
            reply.result = Variant(target->dispIdOf(call.name));
        } else if (call.kind == typeNameKind) {
            reply.result = Variant(target->typeName());
        } else if (call.kind == 0 || call.kind > (Method | PropertyGet | PropertyPut)) {
            throw AutomationError(DISP_E_MEMBERNOTFOUND, "Unknown kind of call " + std::to_string(call.kind));
        } else {
            auto kind = static_cast<CallKind>(call.kind);
            reply.result = call.byName ? target->invokeByName(call.name, kind, args) : target->invoke(call.id, kind, args);
        }
        for (size_t i = 0; i < args.size(); ++i)
            if (call.byRef[i]) reply.outs.emplace_back(static_cast<uint32_t>(i), std::move(call.args[i]));
    } catch (const AutomationError& e) {
        reply.code = failed(e.code()) ? e.code() : DISP_E_EXCEPTION;
        reply.description = e.description();
        reply.source = e.source();
    } catch (const std::exception& e) {
        reply.code = DISP_E_EXCEPTION;
        reply.description = e.what();
    } catch (...) {
        reply.code = E_UNEXPECTED;
        reply.description = "The called member failed with an unknown exception";
    }
    reply.errorInfo = takeErrorInfo();
    if (failed(reply.code)) {
        reply.result = Variant();
        reply.outs.clear();
    }

    // Proxies that the reply names must not be released ahead of it.
    for (Variant& a : args) keep.push_back(std::move(a));
    return reply;
}

void Connection::encodeServed(std::vector<uint8_t>& out, const ReplyMessage& reply) {
    size_t start = out.size();
    try {
        encodeReply(out, reply, *this);
    } catch (const AutomationError& e) {
        out.resize(start);
        encodeError(out, reply.callId, e);
    }
}

void Connection::encodeError(std::vector<uint8_t>& out, uint64_t callId, const AutomationError& e) {
    ReplyMessage err;
    err.callId = callId;
    err.code = failed(e.code()) ? e.code() : E_FAIL;
    err.description = e.description();
    err.source = e.source();
    encodeReply(out, err, *this);
}

// ---- calling ----

WireObject Connection::marshal(const Ref<Object>& object) {
    // Proxy is final: its exact type settles it without a cast through the hierarchy.
    const Object* o = object.get();
    if (auto* p = o && typeid(*o) == typeid(Proxy) ? static_cast<const Proxy*>(o) : nullptr; p && p->conn_.get() == this) {
        WireObject w;
        w.owner = RefOwner::Receiver;
        w.id = p->id_;
        return w;
    }
    std::lock_guard lock(mutex_);
    if (dead_) throw disconnectedBeforeSent(peer_);
    WireObject w;
    w.owner = RefOwner::Sender;
    auto it = exportIds_.find(object.get());
    if (it != exportIds_.end()) {
        ++exports_[it->second].refs;
        w.id = it->second;
        return w;
    }
    w.id = nextExport_++;
    exports_[w.id] = Export{object, 1};
    exportIds_[object.get()] = w.id;
    exportCount.fetch_add(1, std::memory_order_relaxed);
    return w;
}

Variant Connection::call(uint64_t object, uint8_t kind, DispId id, std::string_view name, bool byName, Args args) {
    uint64_t chain = currentChain();
    if (chain == 0) chain = newChainId();
    ChainScope scope(chain);
    std::shared_ptr<Lane> lane = laneForCall();
    Waiter w;
    w.chain = chain;
    w.callId = nextCall_.fetch_add(1, std::memory_order_relaxed);
    std::vector<uint8_t> frame;
    encodeCall(frame, {w.callId, chain, object, kind, byName, id, name, deadlineOfCall(peer_), currentParty()}, args, *this);
    exchange(lane, frame, w);
    return takeReply(w.reply, args);
}

std::vector<BatchReply> Connection::callBatch(std::span<BatchCall> calls) {
    std::vector<BatchReply> replies(calls.size());
    if (calls.empty()) return replies;
    std::vector<CallHeader> headers;
    std::vector<std::span<const Variant>> args;
    headers.reserve(calls.size());
    const uint64_t deadline = deadlineOfCall(peer_);
    const uint64_t party = currentParty();
    for (size_t i = 0; i < calls.size(); ++i) {
        const BatchCall& c = calls[i];
        CallHeader h{0, 0, 0, Method, true, 0, c.name, deadline, party};
        if (c.target) {
            auto* proxy = dynamic_cast<Proxy*>(c.target.get());
            if (!proxy || proxy->conn_.get() != this)
                throw AutomationError(E_INVALIDARG, "The calls of a batch go to the objects of one process");
            h.object = proxy->id_;
        } else {
            if (c.fromCall >= i || c.fromArg >= 255)
                throw AutomationError(E_INVALIDARG, "A batched call's target must come from an earlier call");
            h.kind = Method | earlierTargetKind;
            h.object = c.fromCall * 256 + static_cast<uint64_t>(c.fromArg + 1);
        }
        headers.push_back(h);
        args.emplace_back(c.args);
    }
    uint64_t chain = currentChain();
    if (chain == 0) chain = newChainId();
    ChainScope scope(chain);
    std::shared_ptr<Lane> lane = laneForCall();
    Waiter w;
    w.chain = chain;
    w.count = static_cast<uint32_t>(calls.size());
    w.callId = nextCall_.fetch_add(w.count, std::memory_order_relaxed);
    w.more.resize(w.count - 1);
    for (uint32_t i = 0; i < w.count; ++i) {
        headers[i].callId = w.callId + i;
        headers[i].chain = chain;
    }
    std::vector<uint8_t> frame;
    encodeBatch(frame, headers, args, *this);
    exchange(lane, frame, w);
    for (uint32_t i = 0; i < w.count; ++i) {
        try {
            replies[i].result = takeReply(i == 0 ? w.reply : w.more[i - 1], calls[i].args);
        } catch (const AutomationError& e) {
            replies[i].error = e;
        }
    }
    return replies;
}

void Connection::exchange(const std::shared_ptr<Lane>& lane, std::span<const uint8_t> frames, Waiter& w) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    const std::optional<std::chrono::milliseconds> limit = replyTimeout();
    if (limit) deadline = std::chrono::steady_clock::now() + *limit;

    inFlight_.fetch_add(1);
    if (dead_) {
        inFlight_.fetch_sub(1);
        throw disconnectedBeforeSent(peer_);
    }
    w.wakeFd = threadWakeFd();
    w.via = this;
    enterWait(w);
    lane->waiting.push_back(&w);
    // A peer that stopped reading must not hold a bounded caller in its write.
    const bool sent = lane->send(frames, deadline);
    Wait outcome = sent ? Wait::Progress : lane->broken ? Wait::TimedOut : Wait::Closed;
    while (outcome == Wait::Progress) {
        Task task;
        {
            std::lock_guard lock(w.mutex);
            if (!w.inbox.empty()) {
                task = std::move(w.inbox.front());
                w.inbox.pop_front();
            } else if (w.done) {
                break;
            }
        }
        if (task) {
            try {
                task();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "quellon rpc: a callback ended with an exception: %s\n", e.what());
            }
            continue;
        }
        try {
            outcome = readFor(lane, w, deadline);
        } catch (...) {
            failOn(std::current_exception());
            outcome = Wait::Closed;
        }
    }
    std::erase(lane->waiting, &w);
    leaveWait(w);
    if (outcome != Wait::Progress) lane->broken = true;
    // The peer ends a lane this side opened only when it ends the connection:
    // later calls and lookups must not wait for the control lane to notice.
    if (outcome == Wait::Closed && lane->opened()) die("the peer closed a lane", false);
    inFlight_.fetch_sub(1);
    closeIfUnused();

    if (outcome == Wait::TimedOut)
        throw AutomationError(RPC_E_TIMEOUT, "No reply from the object's process (" + peer_ + ") within " +
                                                 std::to_string(limit->count()) + " ms");
    // A frame cut short by the peer's end was never read whole: its call was not done.
    if (outcome == Wait::Closed && !sent) throw disconnectedBeforeSent(peer_);
    if (outcome == Wait::Closed) throw disconnected(peer_);
}

Variant Connection::takeReply(ReplyMessage& r, Args args) {
    if (r.errorInfo) setErrorInfo(std::move(*r.errorInfo));
    if (failed(r.code)) throw AutomationError(r.code, r.description, r.source);
    for (auto& [i, v] : r.outs)
        if (i < args.size() && args[i].isByRef()) args[i].deref() = std::move(v);
    return std::move(r.result);
}

// ---- lifetime ----

void Connection::proxyGone(Proxy* proxy, uint64_t id, bool root) {
    bool tell = false;
    uint32_t wireRefs = 0;
    {
        std::lock_guard lock(mutex_);
        wireRefs = proxy->wireRefs_;
        --liveProxies_;
        if (!root) {
            auto it = imports_.find(id);
            if (it != imports_.end() && it->second == proxy) imports_.erase(it);
            tell = !dead_;
        }
    }
    if (tell) {
        std::vector<uint8_t> frame;
        uint64_t chain = currentChain();
        encodeRelease(frame, {chain, id, wireRefs});
        // Where the peer reads now: ahead of a reply this thread still owes,
        // else on this thread's own lane, else on the control lane. A thread
        // outside any call (a request that ends) lets it ride with its next
        // call: nobody waits for the object to go, and the peer is woken once.
        bool own;
        std::shared_ptr<Lane> lane = laneForRelease(own);
        if (lane && own && chain == 0) lane->defer(frame, lane);
        else (lane ? lane : control_)->send(frame);
    }
    closeIfUnused();
}

void Connection::closeIfUnused() {
    // A thread that may still call holds a proxy.
    if (role_ != Role::Initiator || liveProxies_ != 0 || inFlight_ != 0) return;
    {
        std::lock_guard lock(mutex_);
        if (dead_ || liveProxies_ != 0 || !exports_.empty() || inFlight_ != 0) return;
    }
    control_->shut();
}

}  // namespace quellon::rpc
