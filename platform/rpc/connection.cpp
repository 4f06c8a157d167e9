#include "platform/rpc/connection.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/rpc/executor.h"
#include "platform/rpc/unix_socket.h"

namespace quellon::rpc {
namespace {

std::atomic<int64_t> exportCount{0};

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

// Hands a task to the thread waiting in its chain, else to the executor.
void dispatch(uint64_t chain, Task task) {
    if (!deliverToChain(chain, task)) Executor::instance().post(std::move(task));
}

// Tags of the epoll set's entries.
constexpr uint64_t socketTag = 0, stopTag = 1;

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

}  // namespace

std::shared_ptr<Connection> Connection::start(int fd, Role role, Ref<Object> root, std::string peerName) {
    int ep = ::epoll_create1(EPOLL_CLOEXEC);
    int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event in{EPOLLIN | EPOLLONESHOT, {.u64 = socketTag}};
    epoll_event st{EPOLLIN, {.u64 = stopTag}};
    if (ep < 0 || stop < 0 || ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &in) != 0 || ::epoll_ctl(ep, EPOLL_CTL_ADD, stop, &st) != 0) {
        int e = errno;
        for (int f : {fd, ep, stop})
            if (f >= 0) ::close(f);
        throw std::system_error(e, std::generic_category(), "cannot watch the connection with " + peerName);
    }
    std::shared_ptr<Connection> c(new Connection(fd, ep, stop, role, std::move(root), std::move(peerName)));
    {
        Registry& r = connections();
        std::lock_guard lock(r.mutex);
        std::erase_if(r.all, [](const std::weak_ptr<Connection>& w) { return w.expired(); });
        r.all.push_back(c);
    }
    std::thread([c] { c->standbyLoop(); }).detach();
    return c;
}

Connection::Connection(int fd, int epollFd, int stopFd, Role role, Ref<Object> root, std::string peer)
    : fd_(fd), epollFd_(epollFd), stopFd_(stopFd), role_(role), root_(std::move(root)), peer_(std::move(peer)) {}

Connection::~Connection() {
    ::close(fd_);
    ::close(epollFd_);
    ::close(stopFd_);
}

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

bool Connection::alive() const {
    std::lock_guard lock(mutex_);
    return !dead_;
}

void Connection::close() { ::shutdown(fd_, SHUT_RDWR); }

Ref<Object> Connection::rootProxy() {
    std::lock_guard lock(mutex_);
    if (dead_) throw disconnected(peer_);
    ++liveProxies_;
    return Ref<Object>(new Proxy(shared_from_this(), 0, true));
}

// ---- reading ----

void Connection::standbyLoop() {
    for (;;) {
        epoll_event ev{};
        int n = ::epoll_wait(epollFd_, &ev, 1, -1);
        if (n < 0 && errno != EINTR) {
            failOn(std::make_exception_ptr(std::system_error(errno, std::generic_category(), "waiting for input")));
            n = 0;
        }
        {
            std::lock_guard lock(mutex_);
            if (dead_) {
                // Wakes the next standby in turn: one wake-up reaches one waiter of the set.
                --standbys_;
                uint64_t one = 1;
                [[maybe_unused]] ssize_t w = ::write(stopFd_, &one, sizeof one);
                return;
            }
            // A caller may have taken the role since the socket was reported.
            if (n <= 0 || roleHeld_) continue;
            roleHeld_ = true;
            --standbys_;
        }
        if (!readAsStandby()) return;
    }
}

bool Connection::readAsStandby() {
    try {
        for (;;) {
            Task call = drain(true);
            if (call) {
                drain(false);
                // Somebody must stand by while this thread serves: the call may
                // wait for another that comes over this socket.
                bool post;
                {
                    std::lock_guard lock(mutex_);
                    post = standbys_ == 0;
                    if (post) ++standbys_;
                }
                releaseRole();
                if (post) {
                    auto self = shared_from_this();
                    Executor::instance().post([self] { self->standbyLoop(); }, false);
                }
                Executor::instance().run(call);
                // Two standbys let the next call be served without waking a third thread.
                std::lock_guard lock(mutex_);
                if (dead_ || standbys_ >= 2) return false;
                ++standbys_;
                return true;
            }
            switch (fill()) {
            case Fill::Data: continue;
            case Fill::Empty: releaseRole(true); return true;
            case Fill::Closed: return false;
            }
        }
    } catch (...) {
        failOn(std::current_exception());
        return false;
    }
}

bool Connection::readFor(Waiter& w, std::optional<std::chrono::steady_clock::time_point> deadline) {
    try {
        for (;;) {
            drain(false);
            {
                std::lock_guard lock(w.mutex);
                if (w.done || !w.inbox.empty()) return true;
                w.polling = true;
            }
            int timeout = -1;
            if (deadline) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
            }
            pollfd p[2] = {{fd_, POLLIN, 0}, {w.wakeFd, POLLIN, 0}};
            int n = ::poll(p, 2, timeout);
            int err = errno;
            {
                std::lock_guard lock(w.mutex);
                w.polling = false;
                if (!w.inbox.empty()) return true;
            }
            if (n < 0 && err != EINTR) throw std::system_error(err, std::generic_category(), "waiting for a reply");
            if (p[1].revents) {
                uint64_t v;
                [[maybe_unused]] ssize_t r = ::read(w.wakeFd, &v, sizeof v);
            }
            if (n == 0 && deadline && std::chrono::steady_clock::now() >= *deadline) return false;
            if (p[0].revents && fill() == Fill::Closed) return true;
        }
    } catch (...) {
        failOn(std::current_exception());
        return true;
    }
}

bool Connection::takeRole() {
    std::lock_guard lock(mutex_);
    if (dead_ || roleHeld_) return false;
    roleHeld_ = true;
    watch(false);
    return true;
}

void Connection::releaseRole(bool standby) {
    {
        std::lock_guard lock(mutex_);
        if (dead_) return;  // what is left unread goes with the connection
    }
    try {
        // What was read already is no input for the standbys to see.
        drain(false);
    } catch (...) {
        failOn(std::current_exception());
        return;
    }
    std::lock_guard lock(mutex_);
    if (standby) ++standbys_;
    if (dead_) return;
    roleHeld_ = false;
    watch(true);
}

void Connection::watch(bool on) {
    epoll_event ev{on ? uint32_t{EPOLLIN | EPOLLONESHOT} : uint32_t{EPOLLONESHOT}, {.u64 = socketTag}};
    ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd_, &ev);
}

Task Connection::drain(bool mayServe) {
    std::vector<uint8_t>& buf = readBuffer_;
    size_t& have = readHave_;
    // Frames are cut from whatever the socket gave, so a burst of small
    // messages costs one read.
    size_t pos = 0;
    Task served;
    while (!served && have - pos >= 4) {
        uint32_t len = decodeFrameLength(buf.data() + pos);
        if (have - pos - 4 < len) break;
        Message m = decodeMessage(std::span<const uint8_t>(buf.data() + pos + 4, len));
        pos += 4 + len;
        if (auto* c = std::get_if<CallMessage>(&m)) {
            if (Task t = handleCall(std::move(*c))) {
                if (mayServe) served = std::move(t);
                else Executor::instance().post(std::move(t));
            }
        } else if (auto* r = std::get_if<ReplyMessage>(&m)) {
            handleReply(std::move(*r));
        } else {
            handleRelease(std::get<ReleaseMessage>(m));
        }
    }
    if (pos > 0) {
        std::copy(buf.begin() + static_cast<ptrdiff_t>(pos), buf.begin() + static_cast<ptrdiff_t>(have), buf.begin());
        have -= pos;
    }
    return served;
}

Connection::Fill Connection::fill() {
    constexpr size_t chunk = 64 * 1024;
    std::vector<uint8_t>& buf = readBuffer_;
    size_t& have = readHave_;
    // Room for the whole frame that has begun; back to the usual size after a big one.
    size_t need = have >= 4 ? 4 + size_t{decodeFrameLength(buf.data())} : chunk;
    if (need > buf.size() || (buf.size() > chunk && need <= chunk)) buf.resize(std::max(need, chunk));
    for (;;) {
        ssize_t n = ::recv(fd_, buf.data() + have, buf.size() - have, MSG_DONTWAIT);
        if (n > 0) {
            have += static_cast<size_t>(n);
            return Fill::Data;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Fill::Empty;
        if (have > 0) die("the peer ended in the middle of a message", true);
        else die("the peer closed the connection", false);
        return Fill::Closed;
    }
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
    {
        std::lock_guard lock(mutex_);
        if (dead_) return;
        dead_ = true;
        for (auto& [id, w] : pending_) {
            std::lock_guard wl(w->mutex);
            if (!w->done) {
                w->done = true;
                w->failure = RPC_E_DISCONNECTED;
            }
            w->cv.notify_one();
        }
        for (auto& [id, e] : exports_) dropped.push_back(std::move(e.object));
        exportCount.fetch_sub(static_cast<int64_t>(exports_.size()), std::memory_order_relaxed);
        exports_.clear();
        exportIds_.clear();
    }
    ::shutdown(fd_, SHUT_RDWR);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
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
        if (auto* w = dynamic_cast<const WireRef*>(v.object().get())) v = Variant(importRef(w->wire));
        break;
    case VarType::Array:
        for (Variant& e : v.mutableArray().elements()) resolve(e);
        break;
    default: break;
    }
}

Ref<Object> Connection::importRef(const WireObject& w) {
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

Task Connection::handleCall(CallMessage&& call) {
    Ref<Object> target;
    {
        std::lock_guard lock(mutex_);
        if (call.object == 0) {
            target = root_;
        } else {
            auto it = exports_.find(call.object);
            if (it == exports_.end()) throw ProtocolError("call to object " + std::to_string(call.object) + " that was never handed out");
            target = it->second.object;
        }
    }
    if (!target) throw ProtocolError("call to a root object that this side does not serve");
    for (Variant& a : call.args) resolve(a);
    uint64_t chain = call.chain;
    auto self = shared_from_this();
    auto shared = std::make_shared<CallMessage>(std::move(call));
    Task task = [self, shared, target]() mutable {
        self->serve(*shared, target);
        target.reset();
    };
    if (deliverToChain(chain, task)) return nullptr;
    // A single-threaded process serves calls in order on its one thread.
    if (Executor::instance().singleThreaded()) {
        Executor::instance().post(std::move(task));
        return nullptr;
    }
    return task;
}

void Connection::handleReply(ReplyMessage&& reply) {
    resolve(reply.result);
    for (auto& [i, v] : reply.outs) resolve(v);
    std::lock_guard lock(mutex_);
    auto it = pending_.find(reply.callId);
    if (it == pending_.end()) {
        // The caller stopped waiting (its time ran out). What the reply holds is
        // released on a worker: a proxy's release writes to this socket.
        auto late = std::make_shared<ReplyMessage>(std::move(reply));
        Executor::instance().post([late] { *late = ReplyMessage(); });
        return;
    }
    Waiter& w = *it->second;
    std::lock_guard wl(w.mutex);
    if (!w.done) {
        w.reply = std::move(reply);
        w.done = true;
    }
    w.cv.notify_one();
}

void Connection::handleRelease(const ReleaseMessage& release) {
    Ref<Object> dropped;
    {
        std::lock_guard lock(mutex_);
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
    if (dropped) dispatch(release.chain, [o = std::move(dropped)]() mutable { o.reset(); });
}

// ---- serving a call ----

void Connection::serve(CallMessage& call, const Ref<Object>& target) {
    ChainScope scope(call.chain);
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

    std::vector<uint8_t> frame;
    try {
        encodeReply(frame, reply, *this);
    } catch (const AutomationError& e) {
        ReplyMessage err;
        err.callId = call.callId;
        err.code = e.code();
        err.description = e.description();
        frame.clear();
        encodeReply(frame, err, *this);
    }
    send(frame);
}

// ---- calling ----

bool Connection::send(const std::vector<uint8_t>& frame) {
    std::lock_guard lock(writeMutex_);
    return sendAll(fd_, frame);
}

WireObject Connection::marshal(const Ref<Object>& object) {
    if (auto* p = dynamic_cast<const Proxy*>(object.get()); p && p->conn_.get() == this)
        return {RefOwner::Receiver, p->id_};
    std::lock_guard lock(mutex_);
    if (dead_) throw disconnected(peer_);
    auto it = exportIds_.find(object.get());
    if (it != exportIds_.end()) {
        ++exports_[it->second].refs;
        return {RefOwner::Sender, it->second};
    }
    uint64_t id = nextExport_++;
    exports_[id] = Export{object, 1};
    exportIds_[object.get()] = id;
    exportCount.fetch_add(1, std::memory_order_relaxed);
    return {RefOwner::Sender, id};
}

Variant Connection::call(uint64_t object, uint8_t kind, DispId id, std::string_view name, bool byName, Args args) {
    uint64_t chain = currentChain();
    if (chain == 0) chain = newChainId();
    ChainScope scope(chain);
    Waiter w;
    w.chain = chain;
    uint64_t callId = nextCall_.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        if (dead_) throw disconnected(peer_);
        pending_[callId] = &w;
    }
    auto forget = [&] {
        std::lock_guard lock(mutex_);
        pending_.erase(callId);
    };
    std::vector<uint8_t> frame;
    try {
        encodeCall(frame, {callId, chain, object, kind, byName, id, name}, args, *this);
    } catch (...) {
        forget();
        throw;
    }
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (auto t = replyTimeout()) deadline = std::chrono::steady_clock::now() + *t;

    enterWait(w);
    w.wakeFd = threadWakeFd();
    // Taken before sending, so that this thread reads its reply itself
    // unless another one reads the socket already.
    bool reading = w.wakeFd >= 0 && takeRole();
    bool timedOut = false;
    if (!send(frame)) close();  // the reader sees the end and fails this call
    for (;;) {
        Task task;
        {
            std::unique_lock lock(w.mutex);
            if (!w.inbox.empty()) {
                task = std::move(w.inbox.front());
                w.inbox.pop_front();
            } else if (w.done) {
                break;
            } else if (!reading) {
                auto ready = [&] { return w.done || !w.inbox.empty(); };
                if (!deadline) {
                    w.cv.wait(lock, ready);
                } else if (!w.cv.wait_until(lock, *deadline, ready)) {
                    timedOut = true;
                    break;
                }
                continue;
            }
        }
        if (task) {
            // A call of this chain may call over this socket itself.
            if (reading) releaseRole();
            try {
                task();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "quellon rpc: a callback ended with an exception: %s\n", e.what());
            }
            task = nullptr;
            reading = w.wakeFd >= 0 && takeRole();
            continue;
        }
        if (!readFor(w, deadline)) {
            timedOut = true;
            break;
        }
    }
    if (reading) releaseRole();
    leaveWait(w);
    forget();
    closeIfUnused();

    if (timedOut)
        throw AutomationError(RPC_E_TIMEOUT, "No reply from the object's process (" + peer_ + ") within " +
                                                 std::to_string(replyTimeout()->count()) + " ms");
    if (w.failure != S_OK) throw disconnected(peer_);
    ReplyMessage& r = w.reply;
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
        encodeRelease(frame, {currentChain(), id, wireRefs});
        send(frame);
    }
    closeIfUnused();
}

void Connection::closeIfUnused() {
    if (role_ != Role::Initiator) return;
    std::lock_guard lock(mutex_);
    if (!dead_ && liveProxies_ == 0 && exports_.empty() && pending_.empty()) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace quellon::rpc
