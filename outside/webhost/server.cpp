#include "outside/webhost/server.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "outside/webhost/beast_glue.h"
#include "outside/webhost/client_table.h"
#include "outside/webhost/extension_host.h"
#include "outside/webhost/forwarded.h"
#include "outside/webhost/idle_queue.h"
#include "outside/webhost/read_pace.h"
#include "outside/webhost/routing.h"
#include "outside/webhost/socket_channel.h"
#include "platform/text/html.h"

namespace quellon::webhost {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

// How long a closing connection may still send us bytes we throw away, so
// that closing with unread input does not reset the answer we just sent.
constexpr auto kDrainTime = 2s;
constexpr size_t kDrainBytes = 1 << 20;
constexpr size_t kFirstRead = 4096;

// Beyond the connection limit, when no connection can make room, at most this
// many clients at once are told 503; a flood beyond gets no answer at all.
constexpr unsigned kMaxRefusals = 256;
// Descriptors besides the connections': the listening socket, files being
// sent, the extensions' own connections and libraries.
constexpr rlim_t kSpareDescriptors = 128;
// Without a setting the connections are as many as the descriptors allow, up
// to this (the most the setting takes).
constexpr unsigned kMostConnections = 100000;

struct AnyClient;
using WaitingQueue = IdleQueue<AnyClient>;
// Connections whose request is still arriving, in the order their first bytes came.
struct Arriving;
using ArrivingQueue = IdleQueue<Arriving>;

// The connections that `hard` open files leave room for, each with a
// descriptor of its own, beside the 503 answers and the spare descriptors.
unsigned connectionsAllowedBy(rlim_t hard) {
    if (hard == RLIM_INFINITY || hard >= rlim_t(kMostConnections) + kMaxRefusals + kSpareDescriptors)
        return kMostConnections;
    const rlim_t room = hard > kSpareDescriptors ? hard - kSpareDescriptors : 0;
    // As many refusals as connections up to kMaxRefusals.
    const rlim_t connections = room >= 2 * kMaxRefusals ? room - kMaxRefusals : room / 2;
    return unsigned(std::max<rlim_t>(connections, 1));
}

// The soft limit of open files raised toward the hard limit as far as need;
// answers the limit in force.
rlim_t raiseDescriptorLimit(rlim_t need) {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return need;
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < need && rl.rlim_cur < rl.rlim_max) {
        rlimit raised = rl;
        raised.rlim_cur = std::min(rl.rlim_max, need);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
    }
    return rl.rlim_cur;
}

std::string errorPage(int status, std::string_view message, std::string_view path) {
    std::string title = std::to_string(status) + " " + std::string(reasonPhrase(status));
    std::string page = "<html><head><title>" + text::escapeHtml(title) + "</title></head><body><h1>" +
                       text::escapeHtml(title) + "</h1><p>" + text::escapeHtml(message) + "</p>";
    if (!path.empty()) page += "<p>" + text::escapeHtml(path) + "</p>";
    return page + "</body></html>\n";
}

}  // namespace

class Session;

// Work for a worker thread: a session's extension call, or a request that its
// extension keeps, to go on (resume set). The queue holds the sessions
// themselves (a call's state lives in its session), so that queuing a request
// allocates nothing per request.
struct WorkerJob {
    std::shared_ptr<Session> session;
    HseResumeFunction resume = nullptr;
    ExtensionControlBlock* ecb = nullptr;
    void* context = nullptr;
};

// Extension requests waiting for a worker thread.
class WorkerPool {
public:
    void start(unsigned n) {
        for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
    }
    // Whether its queue can be taken: what the supervisor's question asks of it.
    void touch() { std::lock_guard lock(mu_); }
    // False once the pool stopped.
    bool post(WorkerJob job) {
        {
            std::lock_guard lock(mu_);
            if (done_) return false;
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
        return true;
    }
    // Joins when every job ended; else leaves the threads to finish alone.
    void stop(bool join) {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) join ? t.join() : t.detach();
        threads_.clear();
    }

private:
    void loop();
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<WorkerJob> jobs_;
    std::vector<std::thread> threads_;
    bool done_ = false;
};

// An I/O thread with a context of its own: what its connections post to
// themselves runs on it without waking another thread, which on a busy host
// costs more than the handlers do.
// A call may run on the thread while its connection is alone there. A new
// connection is counted in before it looks whether a call began, and a call
// marks itself before it counts the connections: one of the two always sees
// the other, so no connection lands behind a call that may never end.
struct IoLoop {
    // The connection that read its request: true when its call may run here.
    bool enterCall() {
        inCall.store(true);
        if (connections.load() == 1) return true;
        inCall.store(false);
        return false;
    }
    void leaveCall() { inCall.store(false); }
    // A new connection: false when a call runs here (it is not counted then).
    bool admit() {
        connections.fetch_add(1);
        if (!inCall.load()) return true;
        connections.fetch_sub(1);
        return false;
    }

    std::atomic<unsigned> connections{0};
    // An extension call runs on this thread now: new connections go elsewhere.
    std::atomic<bool> inCall{false};
    std::thread thread;
    // Goes before the counts above: the sessions its handlers hold uncount themselves.
    net::io_context ioc{1};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
};

// The same connection, served by another thread's context. A socket that
// cannot move (it never fails while the descriptor is open) stays closed,
// and its session ends at its first read.
tcp::socket moveSocket(tcp::socket socket, IoLoop& to) {
    tcp::socket moved(to.ioc);
    beast::error_code ec;
    auto protocol = socket.local_endpoint(ec).protocol();
    if (ec) return moved;
    int fd = socket.release(ec);
    if (ec) return moved;
    moved.assign(protocol, fd, ec);
    if (ec) ::close(fd);
    return moved;
}

class Server::Impl {
public:
    explicit Impl(Config cfg)
        : cfg_(std::move(cfg)), loops_(makeLoops(cfg_.limits.ioThreads)), acceptor_(loops_[0]->ioc),
          acceptRetry_(acceptor_.get_executor()) {
        for (const auto& p : cfg_.trustedProxies)
            if (auto address = addressBytesOf(p)) trustedAddresses_.push_back(*address);
    }

    void start();
    bool stop();
    void accept();
    void onAccept(beast::error_code ec, tcp::socket socket);

    // Connection and call bookkeeping, under mu_.
    void sessionEnded(Session& s, bool counted);
    void setWaiting(Session& s, bool waiting);
    // A request still arriving counts for the client of key; false at its bound.
    bool beginSending(Session& s, const ClientKey& key);
    void endSendingLocked(Session& s);
    // A request's first bytes came and more must come / it came whole (or
    // never will): the connections whose requests arrive longest make room
    // at the connection limit when no connection waits.
    void arrivalBegan(Session& s);
    void arrivalEnded(Session& s);
    // Bytes of an answer held for the session's client until it reads them;
    // false beyond MaxUnreadPerClient.
    bool takeUnread(Session& s, uint64_t bytes);
    void giveUnread(Session& s, uint64_t bytes) {
        std::lock_guard lock(mu_);
        giveUnreadLocked(s, bytes);
    }
    void giveUnreadLocked(Session& s, uint64_t bytes);
    // The connection makes room for a newer one; null when it is ending anyway.
    std::shared_ptr<Session> evictLocked(Session& victim);
    // The client a new connection counts for; nullopt for a trusted proxy's.
    std::optional<ClientKey> clientOf(const tcp::socket& socket) const;
    // A request goes into its extension, on a thread that is in the extension from now on (leftExtension
    // says when it is out); false once a stop gives calls no more time.
    bool callStarted() {
        std::lock_guard lock(mu_);
        if (cuttingOff_) return false;
        ++runningCalls_;
        ++inExtension_;
        return true;
    }
    void callEnded() {
        {
            std::lock_guard lock(mu_);
            --runningCalls_;
        }
        cv_.notify_all();
    }
    // A kept request goes on in its extension on a worker; false once the extensions are being unloaded.
    bool resumeOnWorker(WorkerJob job) {
        {
            std::lock_guard lock(mu_);
            if (extensionsEnding_) return false;
            ++inExtension_;
        }
        if (workers_.post(std::move(job))) return true;
        leftExtension();
        return false;
    }
    void leftExtension() {
        {
            std::lock_guard lock(mu_);
            --inExtension_;
        }
        cv_.notify_all();
    }
    // The stop gives the requests still running no more time: kept ones count their clients as gone.
    bool cuttingOff() const { return cuttingOffNow_.load(std::memory_order_relaxed); }
    // A call run on the I/O thread that read its request saves two thread
    // hand-offs; the first thread (the acceptor's) never runs one, so that a
    // stuck application server cannot hold static files and new connections.
    bool mayCallOn(IoLoop& loop) { return &loop != loops_[0].get() && loop.enterCall(); }
    // The thread for a new connection: the one with the fewest connections
    // among those not in a call, else the acceptor's.
    IoLoop& placeConnection();
    static std::vector<std::unique_ptr<IoLoop>> makeLoops(unsigned n) {
        std::vector<std::unique_ptr<IoLoop>> loops;
        for (unsigned i = 0; i < std::max(n, 1u); ++i) loops.push_back(std::make_unique<IoLoop>());
        return loops;
    }
    bool stopping() const { return stopping_.load(); }
    // A draining connection has answered all it will; a stop need not wait for it.
    void drainStarted() {
        {
            std::lock_guard lock(mu_);
            ++draining_;
        }
        cv_.notify_all();
    }
    void drainEnded() {
        std::lock_guard lock(mu_);
        --draining_;
    }
    unsigned maxRefusals() const { return std::min(cfg_.limits.maxConnections, kMaxRefusals); }

    Config cfg_;
    std::vector<AddressBytes> trustedAddresses_;
    std::unique_ptr<Router> router_;
    std::vector<std::shared_ptr<Extension>> extensions_;
    std::string address_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    bool stopped_ = false;
    bool clean_ = true;

    std::mutex mu_;
    std::condition_variable cv_;
    unsigned connections_ = 0;
    // Connections that made room for a newer one and are being closed; the
    // limit counts them no more.
    unsigned evicting_ = 0;
    unsigned rejecting_ = 0;
    // Requests from their call's start to its end, those their extensions keep included.
    unsigned runningCalls_ = 0;
    // Threads in an extension, and work queued for a worker to take into one (a call, a kept request
    // resumed): a stop unloads the extensions only once there are none.
    unsigned inExtension_ = 0;
    unsigned draining_ = 0;
    // A stop gave the running requests their time: no call begins; no thread goes into an extension any
    // more, and TerminateExtension may be called.
    bool cuttingOff_ = false;
    std::atomic<bool> cuttingOffNow_{false};
    bool extensionsEnding_ = false;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions_;
    WaitingQueue waiting_;
    ArrivingQueue arriving_;
    ClientTable clients_;

    WorkerPool workers_;
    // Declared after the bookkeeping so that they go first: the handlers
    // they still hold end their sessions while the bookkeeping is alive.
    std::vector<std::unique_ptr<IoLoop>> loops_;
    tcp::acceptor acceptor_;
    net::steady_timer acceptRetry_;
};

class Session final : public std::enable_shared_from_this<Session>,
                      public WaitingQueue::Node,
                      public ArrivingQueue::Node,
                      public IdleQueue<SameClient>::Node,
                      public UnreadBudget,
                      public CallHost {
public:
    // A counted session begins as one waiting for its first request header.
    // client: the entry the connection counts in (null for a trusted proxy's), key its address.
    Session(Server::Impl& host, IoLoop& loop, tcp::socket socket, bool counted, ClientEntry* client, ClientKey key)
        : host_(host), loop_(loop), stream_(std::move(socket)), pace_(stream_.get_executor()), counted_(counted),
          state_(counted ? State::Reading : State::Busy), client_(client), clientKey_(key) {
        beast::error_code ec;
        auto remote = stream_.socket().remote_endpoint(ec);
        if (!ec) {
            ctx_.remoteAddress = remote.address().to_string();
            ctx_.remotePort = remote.port();
        }
        auto local = stream_.socket().local_endpoint(ec);
        if (!ec) {
            ctx_.localAddress = local.address().to_string();
            ctx_.localPort = local.port();
        }
        if (!host_.cfg_.trustedProxies.empty()) {
            std::optional<std::string> peer = canonicalAddress(ctx_.remoteAddress);
            const auto& trusted = host_.cfg_.trustedProxies;
            if (peer && std::find(trusted.begin(), trusted.end(), *peer) != trusted.end()) proxy_ = std::move(*peer);
        }
        ctx_.allowDebugPage = host_.cfg_.allowDebugPage;
        ctx_.callTimeout = host_.cfg_.limits.callTimeout;
        ctx_.maxFieldBytes = host_.cfg_.limits.maxFieldBytes;
        ctx_.callsPerApplication = callsPerApplication(host_.cfg_.limits);
        ctx_.preloadBytes = host_.cfg_.limits.preloadBytes;
    }
    ~Session() {
        channel_.reset();  // the bytes it held count for its client no more
        loop_.connections.fetch_sub(1);
        host_.sessionEnded(*this, counted_);
    }

    void start() {
        if (!counted_) {
            sendError(503, "The server has too many connections; try again later.", false);
            return;
        }
        readNext();
    }

    // Called on the session's I/O thread when the host stops: a connection that
    // waits for a request, or only drains, is closed now.
    // A request that has begun to arrive, or lies in the socket already, is a running one: it is
    // read and answered, without keep-alive. Only a connection that waits for nothing is closed.
    void stopIfIdle() {
        if (state_ == State::Draining || (state_ == State::Reading && !requestBegun())) closeNow();
    }
    void forceClose() { closeNow(); }
    // Called on the session's I/O thread once a new client took this connection's
    // place: one that waits for a request, or reads one, is closed; a request
    // that came whole meanwhile is still answered.
    void evict() {
        closeAfterResponse_ = true;
        if (waits(state_) || readPending_) closeNow();
    }
    auto executor() { return stream_.get_executor(); }

    // The extension call of the current request, on a worker thread.
    static void runCall(std::shared_ptr<Session> self) {
        std::optional<CallEnd> end = self->call();
        if (!end) return;  // kept by the extension: its end comes with callCompleted
        auto home = self->stream_.get_executor();
        net::post(home, [self = std::move(self), end = *end] { self->callDone(end); });
    }

    // A request that its extension keeps goes on, on a worker thread.
    static void runResumed(WorkerJob job) {
        Session& s = *job.session;
        ++s.threadsInCall_;
        job.resume(job.ecb, job.context);
        --s.threadsInCall_;
        s.host_.leftExtension();
    }

    // Called by a host that stops, on its own thread: a call may be running on
    // the session's own I/O thread, where nothing posted to the session
    // reaches it. Its writes fail at once from here on. A request that its
    // extension keeps with no thread in it is left to be answered by the
    // extension's unload.
    void cutOffCall() {
        std::lock_guard lock(callMu_);
        if (callFd_ < 0 || threadsInCall_.load() == 0) return;
        cutOff_ = true;
        ::shutdown(callFd_, SHUT_RDWR);
    }

    // Called by a host that stops once its extensions were told to unload (no
    // thread is in one, none will be): a request that one of them left
    // unanswered is ended here.
    void abandonCall() {
        if (call_) call_->abandon();
    }

private:
    friend class Server::Impl;  // evicted_ and the client counts, under the host's mutex
    enum class State { Reading, Busy, Draining, Closed };
    struct CallEnd {
        bool keepAlive = false;
        bool broken = false;
    };

    // The socket is the caller's until callDone: its I/O thread neither reads nor
    // writes it while the state is Busy, and a close meanwhile only shuts it down.
    // nullopt when the extension keeps the request: callCompleted then ends it,
    // and nothing of the session may be touched here after.
    std::optional<CallEnd> call() {
        ++threadsInCall_;  // before its socket shows: a stop that sees the one sees the other
        int fd = stream_.socket().native_handle();
        {
            std::lock_guard lock(callMu_);
            callFd_ = fd;
        }
        channel_.emplace(fd, this, &cutOff_);
        call_ = std::make_unique<ExtensionCall>(head_, body_, ctx_, *channel_, this);
        // A kept request holds its session until it is complete.
        callSelf_ = shared_from_this();
        std::optional<CallOutcome> outcome;
        try {
            outcome = call_->run(*callExtension_);
        } catch (const std::exception& e) {
            std::cerr << "quellon-webhost: extension call failed: " << e.what() << "\n";
            outcome = CallOutcome{};
        }
        --threadsInCall_;
        host_.leftExtension();
        if (!outcome) return std::nullopt;
        callSelf_.reset();
        return endCall(*outcome);
    }

    // The call is over: what the socket did not take is left for the connection to send.
    CallEnd endCall(const CallOutcome& outcome) {
        channel_->flush();  // what an exception left behind
        backlog_ = channel_->takeBacklog();
        const bool broken = channel_->failed();
        channel_.reset();
        {
            std::lock_guard lock(callMu_);
            callFd_ = -1;
        }
        return {outcome.keepAlive, broken};
    }

    // A request its extension kept is complete, on the thread that completed it.
    void callCompleted(const CallOutcome& outcome) override {
        const CallEnd end = endCall(outcome);
        auto self = std::move(callSelf_);
        auto home = stream_.get_executor();
        net::post(home, [self = std::move(self), end] { self->callDone(end); });
    }

    bool resumeOnWorker(ExtensionControlBlock* ecb, HseResumeFunction fn, void* context) override {
        return host_.resumeOnWorker(WorkerJob{shared_from_this(), fn, ecb, context});
    }

    // Whether the client of a kept request may still be answered: a connection it closed reads as a
    // hang-up, while bytes of a next request waiting in it do not count.
    bool clientConnected() override {
        if (cutOff_.load() || host_.cuttingOff()) return false;
        std::lock_guard lock(callMu_);
        if (callFd_ < 0) return false;
        pollfd p{callFd_, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) == 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
    }

    // On its I/O thread, once the call ended: what the socket did not take
    // during the call goes out as the client reads it.
    void callDone(CallEnd end) {
        callRunning_ = false;
        body_.clear();
        host_.callEnded();
        if (state_ == State::Closed) {
            dropBacklog();
            beast::error_code ec;
            stream_.socket().close(ec);
        } else if (end.broken) {
            abortAnswer();
        } else if (backlog_.size() != 0) {
            beginAnswer();
            writeBacklog(end.keepAlive);
        } else {
            finish(end.keepAlive);
        }
    }

    // An answer's bytes must go out in pace, as a request's must come in: a
    // client that does not read cannot hold its connection, nor the bytes
    // kept for it. The pace is watched by a timer of the session's own, not
    // the stream's, so that a client that falls behind gets a reset.
    void beginAnswer() {
        answerBegun_ = std::chrono::steady_clock::now();
        answerSent_ = 0;
        watchPace();
    }
    void answerWrote(size_t n) {
        answerSent_ += n;
        watchPace();
    }
    void answerDone(bool keep) {
        pace_.cancel();
        finish(keep);
    }
    void watchPace() {
        pace_.expires_at(paceDeadline(host_.cfg_.limits, answerBegun_, answerSent_, std::chrono::steady_clock::now()));
        pace_.async_wait([self = shared_from_this()](beast::error_code ec) {
            // A wait that ran out just before the timer was set anew is no fault.
            if (!ec && self->pace_.expiry() <= std::chrono::steady_clock::now()) self->abortAnswer();
        });
    }
    // The answer cannot go out whole. A reset, not a close: a close would
    // leave the kernel holding what is queued for a client that does not read.
    void abortAnswer() {
        dropBacklog();
        if (state_ == State::Closed) return;
        beast::error_code ec;
        stream_.socket().set_option(net::socket_base::linger(true, 0), ec);
        closeNow();
    }

    void writeBacklog(bool keep) {
        if (backlog_.size() == 0) {
            backlog_ = {};
            answerDone(keep);
            return;
        }
        stream_.socket().async_write_some(net::buffer(backlog_.bytes.data() + backlog_.start, backlog_.size()),
                                          [self = shared_from_this(), keep](beast::error_code ec, size_t n) {
                                              if (ec) return self->abortAnswer();
                                              self->backlog_.start += n;
                                              self->host_.giveUnread(*self, n);
                                              self->answerWrote(n);
                                              self->writeBacklog(keep);
                                          });
    }

    void dropBacklog() {
        if (backlog_.size() != 0) host_.giveUnread(*this, backlog_.size());
        backlog_ = {};
    }

    bool take(uint64_t bytes) override { return host_.takeUnread(*this, bytes); }
    void give(uint64_t bytes) override { host_.giveUnread(*this, bytes); }

    // Reading and Draining sessions are in the queues of waiting connections:
    // one that has answered all it will and only waits to close makes room as
    // readily as an idle one, else a client refused many times at once would
    // hold its address's every place for the drain time.
    static bool waits(State s) { return s == State::Reading || s == State::Draining; }
    // Bytes of a next request wait: in the buffer (pipelined) or in the socket.
    bool bytesWaiting() {
        beast::error_code ec;
        return buffer_.size() != 0 || stream_.socket().available(ec) > 0;
    }
    // While reading: the request has begun to arrive.
    bool requestBegun() { return received_ > 0 || bytesWaiting(); }
    void setState(State next) {
        const bool wasWaiting = waits(state_), willWait = waits(next);
        state_ = next;
        if (wasWaiting != willWait) host_.setWaiting(*this, willWait);
    }

    // Reads with the socket's own reads and feeds the parser itself, so that
    // it sees every read: the first byte of a request ends the idle wait, and
    // from then on the request must keep arriving (read_pace.h). A request that
    // comes whole in one read, as nearly all do, costs no more than that read.
    void readNext() {
        if (host_.stopping() && !bytesWaiting()) {
            closeGracefully();
            return;
        }
        setState(State::Reading);
        parser_.emplace();
        parser_->header_limit(std::uint32_t(std::min<size_t>(host_.cfg_.limits.headerBytes, UINT32_MAX)));
        parser_->body_limit(host_.cfg_.limits.bodyBytes);
        headChecked_ = false;
        bodyBegun_ = false;
        begun_ = {};
        received_ = 0;
        phaseEnd_ = std::chrono::steady_clock::now() + host_.cfg_.limits.idleTimeout;
        if (buffer_.size() != 0) {  // pipelined: the next request is here already
            onBytes(buffer_.size());
            return;
        }
        stream_.expires_at(phaseEnd_);
        readSome();
    }

    // Room for a browser's whole header from the first read on (the buffer
    // would begin with 512 bytes): a request that comes whole in one piece is
    // read whole at once, and never counts as still arriving.
    void readSome() {
        readPending_ = true;
        stream_.async_read_some(buffer_.prepare(std::max<size_t>(beast::read_size(buffer_, 65536), kFirstRead)),
                                [self = shared_from_this()](beast::error_code ec, size_t n) { self->onRead(ec, n); });
    }

    void onRead(beast::error_code ec, size_t n) {
        readPending_ = false;
        // A peer that went away or went quiet gets no answer.
        if (ec) {
            closeNow();
            return;
        }
        buffer_.commit(n);
        onBytes(n);
    }

    void onBytes(size_t n) {
        received_ += n;
        if (parseBuffered()) awaitMore();
    }

    // Feeds what came to the parser; true when the request needs more bytes.
    bool parseBuffered() {
        while (buffer_.size() != 0) {
            beast::error_code ec;
            size_t used = parser_->put(buffer_.data(), ec);
            // The parser takes a header whole, in the put that finds its end,
            // and without eager reading stops there.
            if (!ec && !headChecked_ && parser_->is_header_done())
                head_ = headFromParsed(parser_->get().base(),
                                       std::string_view(static_cast<const char*>(buffer_.data().data()), used));
            buffer_.consume(used);
            if (ec == http::error::need_more) return true;
            if (ec) {
                // A request that broke the rules gets an answer.
                setState(State::Busy);
                Rejection r = rejectionForParseError(ec);
                sendError(r.status, r.reason, false);
                return false;
            }
            if (!headChecked_ && parser_->is_header_done()) {
                headChecked_ = true;
                if (!onHeader()) return false;
                parser_->eager(true);
            }
            if (parser_->is_done()) {
                requestRead();
                return false;
            }
        }
        return true;
    }

    // The header is whole: false when it was refused, or the body waits for a 100 Continue.
    bool onHeader() {
        setState(State::Busy);
        ReadLimits limits{host_.cfg_.limits.headerBytes, host_.cfg_.limits.bodyBytes};
        if (auto bad = checkHead(head_, limits)) {
            sendError(bad->status, bad->reason, false);
            return false;
        }
        if (!head_.expectContinue || parser_->is_done()) return true;
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        parser_->eager(true);
        stream_.expires_after(host_.cfg_.limits.requestTimeout);
        net::async_write(stream_, net::buffer(kContinue), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) self->closeNow();
            else if (self->parseBuffered()) self->awaitMore();
        });
        return false;
    }

    // The request is not whole yet: its next bytes must come in pace, and its
    // client may have only so many requests arriving at once.
    void awaitMore() {
        if (closeAfterResponse_) {  // it made room for a newer connection
            closeNow();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (begun_ == std::chrono::steady_clock::time_point{}) {  // its first bytes came just now
            begun_ = now;
            arriving_ = true;
            host_.arrivalBegan(*this);
        }
        if (headChecked_ && !bodyBegun_) {
            bodyBegun_ = true;
            phaseEnd_ = now + host_.cfg_.limits.requestTimeout;
        }
        if (!sending_ && !holdSending()) {
            setState(State::Busy);
            sendError(503, "Too many requests of this client are still arriving; try again later.", false);
            return;
        }
        stream_.expires_at(std::min(phaseEnd_, paceDeadline(host_.cfg_.limits, begun_, received_, now)));
        readSome();
    }

    // Counts the request among its client's that are still arriving; false at
    // the client's bound. Behind a trusted proxy the client is the forwarded
    // one, known once the header is whole; until then the request counts for
    // nobody (a proxy passes a header on only once it has it whole).
    bool holdSending() {
        if (proxy_.empty()) return !client_ || host_.beginSending(*this, clientKey_);
        if (!headChecked_) return true;
        std::optional<ClientKey> forwarded =
            clientKeyOf(clientAddress(proxy_, head_.field("X-Forwarded-For"), host_.cfg_.trustedProxies));
        return !forwarded || host_.beginSending(*this, *forwarded);
    }

    void requestRead() {
        endArrival();
        dispatch();
    }

    // The request is whole, or is answered or closed before it is.
    void endArrival() {
        if (!arriving_) return;
        arriving_ = false;
        host_.arrivalEnded(*this);
    }

    bool keepAlive() const { return head_.keepAlive && !host_.stopping() && !closeAfterResponse_; }

    void dispatch() {
        Route route = host_.router_->route(head_.decodedPath);
        switch (route.kind) {
            case Route::Redirect: return sendRedirect(host_.cfg_.redirects[route.index].to);
            case Route::Extension: return startExtension(route);
            case Route::Static: return sendFile(route.file);
            case Route::Forbidden: return sendError(403, "The path is not served.", keepAlive(), head_.path);
            case Route::NotFound: return sendError(404, "Nothing is served under this path.", keepAlive(), head_.path);
        }
    }

    template <class Body>
    void send(http::response<Body>&& res, bool keep) {
        res.version(head_.version == 10 ? 10 : 11);
        res.keep_alive(keep);
        res.set(http::field::server, "quellon-webhost");
        for (const auto& [name, value] : answerFields)
            res.set(beast::string_view(name.data(), name.size()), beast::string_view(value.data(), value.size()));
        if (head_.method == "HEAD") {
            http::response<http::empty_body> bare(std::move(res.base()));
            write(std::move(bare), keep);
        } else {
            write(std::move(res), keep);
        }
    }

    // An answer of the host's own and its serializer, alive until it is written.
    template <class Body>
    struct Outgoing {
        explicit Outgoing(http::response<Body>&& r) : msg(std::move(r)), serializer(msg) {}
        http::response<Body> msg;
        http::response_serializer<Body> serializer;
    };

    template <class Body>
    void write(http::response<Body>&& res, bool keep) {
        beginAnswer();
        writeSome(std::make_shared<Outgoing<Body>>(std::move(res)), keep);
    }

    template <class Body>
    void writeSome(std::shared_ptr<Outgoing<Body>> out, bool keep) {
        auto& serializer = out->serializer;
        http::async_write_some(stream_.socket(), serializer,
                               [self = shared_from_this(), out = std::move(out), keep](beast::error_code ec, size_t n) mutable {
                                   if (ec) return self->abortAnswer();
                                   if (out->serializer.is_done()) return self->answerDone(keep);
                                   self->answerWrote(n);
                                   self->writeSome(std::move(out), keep);
                               });
    }

    void finish(bool keep) {
        if (keep && !host_.stopping() && !closeAfterResponse_) readNext();
        else closeGracefully();
    }

    void sendError(int status, std::string_view message, bool keep, std::string_view path = {}) {
        endArrival();
        http::response<http::string_body> res{http::int_to_status(unsigned(status)), 11};
        res.set(http::field::content_type, "text/html");
        res.body() = errorPage(status, message, path);
        res.prepare_payload();
        if (!counted_ || status == 503) res.set(http::field::retry_after, "5");
        send(std::move(res), keep);
    }

    void sendRedirect(const std::string& to) {
        http::response<http::string_body> res{http::status::found, 11};
        res.set(http::field::location, to);
        res.set(http::field::content_type, "text/html");
        res.body() = "<html><body><a href=\"" + text::escapeHtml(to) + "\">" + text::escapeHtml(to) +
                     "</a></body></html>\n";
        res.prepare_payload();
        send(std::move(res), keepAlive());
    }

    void sendFile(const std::filesystem::path& file) {
        if (head_.method != "GET" && head_.method != "HEAD") {
            http::response<http::string_body> res{http::status::method_not_allowed, 11};
            res.set(http::field::allow, "GET, HEAD");
            res.set(http::field::content_type, "text/html");
            res.body() = errorPage(405, "Files are only read.", head_.path);
            res.prepare_payload();
            send(std::move(res), keepAlive());
            return;
        }
        http::response<http::file_body> res{http::status::ok, 11};
        beast::error_code ec;
        res.body().open(file.c_str(), beast::file_mode::scan, ec);
        if (ec) {
            sendError(404, "Nothing is served under this path.", keepAlive(), head_.path);
            return;
        }
        res.set(http::field::content_type, host_.router_->contentType(file));
        res.prepare_payload();
        send(std::move(res), keepAlive());
    }

    void startExtension(Route& route) {
        callExtension_ = host_.extensions_[route.index].get();
        ctx_.scriptName = host_.cfg_.extensions[route.index].url;
        ctx_.pathTranslated = route.pathInfo.empty() ? std::string() : host_.router_->translate(route.pathInfo);
        ctx_.pathInfo = std::move(route.pathInfo);
        ctx_.mayKeepAlive = !host_.stopping();
        // A balancer's connection carries many clients' requests, each with its own field.
        if (!proxy_.empty()) {
            ctx_.remoteAddress = clientAddress(proxy_, head_.field("X-Forwarded-For"), host_.cfg_.trustedProxies);
            takeForwardedHost(head_);
        }
        ctx_.https = !proxy_.empty() && forwardedOverTls(head_.field("X-Forwarded-Proto"));
        unreadKey_ = proxy_.empty() ? (client_ ? std::optional<ClientKey>(clientKey_) : std::nullopt)
                                    : clientKeyOf(ctx_.remoteAddress);
        if (!host_.callStarted()) {
            sendError(503, "The server is stopping.", false);
            return;
        }
        body_ = std::move(parser_->get().body());
        callRunning_ = true;
        if (!host_.mayCallOn(loop_)) {
            host_.workers_.post(WorkerJob{shared_from_this()});
            return;
        }
        auto self = shared_from_this();  // the call may end the last other reference
        std::optional<CallEnd> end = call();
        loop_.leaveCall();
        if (end) callDone(*end);
    }

    void closeGracefully() {
        if (state_ == State::Closed || state_ == State::Draining) return;
        setState(State::Draining);
        host_.drainStarted();
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) {
            closeNow();
            return;
        }
        stream_.expires_after(kDrainTime);
        drain();
    }

    void drain() {
        stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > kDrainBytes || self->state_ != State::Draining) self->closeNow();
            else self->drain();
        });
    }

    void closeNow() {
        if (state_ == State::Closed) return;
        endArrival();
        pace_.cancel();
        if (state_ == State::Draining) host_.drainEnded();
        setState(State::Closed);
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        // A worker writing to the socket fails at once, and so do its next
        // writes; the descriptor itself stays open until its call ends, so
        // that its number cannot pass to another connection under the worker.
        if (callRunning_) cutOff_ = true;
        else stream_.socket().close(ec);
    }

    Server::Impl& host_;
    IoLoop& loop_;
    beast::tcp_stream stream_;
    net::steady_timer pace_;  // an answer's pace (see watchPace)
    bool counted_;
    bool evicted_ = false;  // under the host's mutex: it made room for a newer connection
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    RequestHead head_;
    std::string body_;
    State state_;
    bool closeAfterResponse_ = false;
    // The extension call: while it runs, its worker owns the socket.
    bool callRunning_ = false;
    std::atomic<bool> cutOff_{false};
    std::mutex callMu_;
    int callFd_ = -1;  // under callMu_: the socket while a call writes to it
    const Extension* callExtension_ = nullptr;
    // The call, its answer's way to the socket, and, until it is complete, the session itself: a
    // request that its extension keeps holds its session. Host threads in the call now.
    std::unique_ptr<ExtensionCall> call_;
    std::optional<SocketChannel> channel_;
    std::shared_ptr<Session> callSelf_;
    std::atomic<int> threadsInCall_{0};
    CallContext ctx_;
    // The connection's address when it is a trusted proxy's, else "".
    std::string proxy_;
    // Under the host's mutex: the client the connection counts for, and the
    // one its request counts for while it is still arriving.
    ClientEntry* client_;
    ClientKey clientKey_;
    ClientEntry* sending_ = nullptr;
    ClientKey sendingKey_;
    // The client whose bound the answer's unread bytes count against (none:
    // not bounded), and how many it holds for this connection now; under the host's mutex.
    std::optional<ClientKey> unreadKey_;
    uint64_t unreadHeld_ = 0;
    // The request still arriving stands in the host's queue of such; a read
    // of it is under way.
    bool arriving_ = false;
    bool readPending_ = false;
    // What the socket did not take during the call; the answer being
    // written, since when and how much of it went out.
    Backlog backlog_;
    std::chrono::steady_clock::time_point answerBegun_;
    uint64_t answerSent_ = 0;
    // The request being read: its header checked, its body begun, when its
    // first bytes came, how many have come, and when its header or body must
    // be whole (IdleTimeout, RequestTimeout).
    bool headChecked_ = false;
    bool bodyBegun_ = false;
    std::chrono::steady_clock::time_point begun_;
    uint64_t received_ = 0;
    std::chrono::steady_clock::time_point phaseEnd_;
    std::array<char, 4096> scratch_{};
    size_t drained_ = 0;
};

void WorkerPool::loop() {
    for (;;) {
        WorkerJob job;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return done_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        if (job.resume) Session::runResumed(std::move(job));
        else Session::runCall(std::move(job.session));
    }
}

void Server::Impl::start() {
    // The port first: a host that waits for it has loaded nothing yet.
    beast::error_code ec;
    auto addr = net::ip::make_address(cfg_.listenAddress, ec);
    if (ec) throw std::runtime_error("not an IP address: " + cfg_.listenAddress);
    tcp::endpoint ep(addr, cfg_.port);
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        beast::error_code ignored;
        acceptor_.close(ignored);
        std::string why =
            "cannot listen on " + cfg_.listenAddress + ":" + std::to_string(cfg_.port) + ": " + ec.message();
        if (ec == net::error::address_in_use) throw AddressInUse(why);
        throw std::runtime_error(why);
    }
    auto local = acceptor_.local_endpoint();
    address_ = local.address().to_string();
    port_ = local.port();

    for (const auto& e : cfg_.extensions) {
        auto ext = Extension::load(e.library);
        std::cerr << "quellon-webhost: " << e.url << " -> " << e.library.string() << " (" << ext->description()
                  << ")\n";
        extensions_.push_back(std::move(ext));
    }
    std::vector<std::string> warnings;
    router_ = std::make_unique<Router>(cfg_, &warnings);
    for (const auto& w : warnings) std::cerr << "quellon-webhost: warning: " << w << "\n";

    // Each connection holds a descriptor; the usual soft limit of 1024 would
    // stop accepting long before the connection limit. A connection costs a
    // descriptor and a few kilobytes, not a thread: without a setting there
    // are as many as the hard limit allows.
    if (cfg_.limits.maxConnections == 0) {
        rlimit rl{};
        cfg_.limits.maxConnections = connectionsAllowedBy(getrlimit(RLIMIT_NOFILE, &rl) == 0 ? rl.rlim_max : 1024);
        std::cerr << "quellon-webhost: MaxConnections = " << cfg_.limits.maxConnections << ", as the hard limit of "
                  << (rl.rlim_max == RLIM_INFINITY ? std::string("unlimited") : std::to_string(rl.rlim_max))
                  << " open files (RLIMIT_NOFILE) allows\n";
    }
    rlim_t needed = rlim_t(cfg_.limits.maxConnections) + maxRefusals() + kSpareDescriptors;
    rlim_t allowed = raiseDescriptorLimit(needed);
    if (allowed < needed)
        std::cerr << "quellon-webhost: warning: " << allowed << " open files allowed (RLIMIT_NOFILE), "
                  << needed << " needed for MaxConnections = " << cfg_.limits.maxConnections
                  << "; connections fail before the limit\n";

    workers_.start(cfg_.limits.workerThreads);
    for (auto& loop : loops_) {
        loop->work.emplace(loop->ioc.get_executor());
        loop->thread = std::thread([&ioc = loop->ioc] { ioc.run(); });
    }
    started_ = true;
    net::post(acceptor_.get_executor(), [this] { accept(); });
}

void Server::Impl::accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) { onAccept(ec, std::move(socket)); });
}

IoLoop& Server::Impl::placeConnection() {
    for (;;) {
        IoLoop* best = nullptr;
        for (size_t i = 1; i < loops_.size(); ++i) {
            IoLoop& l = *loops_[i];
            if (!l.inCall.load() && (!best || l.connections.load() < best->connections.load())) best = &l;
        }
        if (!best) best = loops_[0].get();
        if (best == loops_[0].get()) {
            best->connections.fetch_add(1);
            return *best;
        }
        if (best->admit()) return *best;  // else a call began there meanwhile
    }
}

void Server::Impl::onAccept(beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
        // Out of descriptors, most likely: wait a little instead of spinning.
        acceptRetry_.expires_after(100ms);
        acceptRetry_.async_wait([this](beast::error_code e) {
            if (!e && acceptor_.is_open()) accept();
        });
        return;
    }
    if (!stopping_) {
        bool counted = false, refuse = false;
        const std::optional<ClientKey> peer = clientOf(socket);
        ClientEntry* client = nullptr;
        std::shared_ptr<Session> evicted;
        {
            std::lock_guard lock(mu_);
            bool clientRoom = true;
            if (peer) {
                client = &clients_.at(*peer);
                if (client->connections - client->evicting >= cfg_.limits.maxConnectionsPerClient) {
                    // One address cannot hold more: its own connection that has
                    // waited longest for a request makes room, else it is refused.
                    if (auto* own = client->waiting.front()) evicted = evictLocked(static_cast<Session&>(*own));
                    else clientRoom = false;
                }
            }
            if (!clientRoom) {
                counted = false;
            } else if (connections_ - evicting_ < cfg_.limits.maxConnections) {
                counted = true;
            } else if (WaitingQueue::Node* oldest = waiting_.front()) {
                // Idle and slow clients must not hold every connection: the
                // one that has waited longest for a request header makes room.
                evicted = evictLocked(static_cast<Session&>(*oldest));
                counted = true;
            } else if (ArrivingQueue::Node* longest = arriving_.front()) {
                // Nor must bodies sent slowly from many addresses: the
                // request that has been arriving longest makes room.
                evicted = evictLocked(static_cast<Session&>(*longest));
                counted = true;
            }
            if (counted) {
                ++connections_;
                if (client) ++client->connections;
            } else {
                if (rejecting_ < maxRefusals()) ++rejecting_;
                else refuse = true;  // a flood: no answer at all
                if (client) clients_.releaseIfUnused(*peer);
                client = nullptr;
            }
        }
        if (evicted) net::post(evicted->executor(), [evicted] { evicted->evict(); });
        if (refuse) {
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);  // a response goes out as soon as it is complete
            IoLoop& loop = placeConnection();
            auto s = std::make_shared<Session>(
                *this, loop, &loop == loops_[0].get() ? std::move(socket) : moveSocket(std::move(socket), loop), counted,
                client, peer.value_or(ClientKey{}));
            {
                std::lock_guard lock(mu_);
                sessions_[s.get()] = s;
                if (counted) {
                    waiting_.pushBack(*s);
                    if (client) client->waiting.pushBack(*s);
                }
            }
            net::post(s->executor(), [s] { s->start(); });
        }
    }
    accept();
}

void Server::Impl::setWaiting(Session& s, bool waiting) {
    std::lock_guard lock(mu_);
    if (!waiting) {
        waiting_.remove(s);
        if (s.client_) s.client_->waiting.remove(s);
    } else if (!s.evicted_) {  // one that made room already is on its way out
        waiting_.pushBack(s);
        if (s.client_) s.client_->waiting.pushBack(s);
    }
}

std::optional<ClientKey> Server::Impl::clientOf(const tcp::socket& socket) const {
    beast::error_code ec;
    const auto address = socket.remote_endpoint(ec).address();
    if (ec) return std::nullopt;  // reset already: it ends at its first read
    const AddressBytes bytes = address.is_v4() ? addressBytesV4(address.to_v4().to_bytes()) : address.to_v6().to_bytes();
    // A balancer's connections carry many clients: it is bounded by MaxConnections only.
    if (std::find(trustedAddresses_.begin(), trustedAddresses_.end(), bytes) != trustedAddresses_.end())
        return std::nullopt;
    return clientKey(bytes);
}

std::shared_ptr<Session> Server::Impl::evictLocked(Session& victim) {
    waiting_.remove(victim);
    arriving_.remove(victim);
    victim.evicted_ = true;
    ++evicting_;
    if (victim.client_) {
        victim.client_->waiting.remove(victim);
        ++victim.client_->evicting;
    }
    return victim.weak_from_this().lock();
}

bool Server::Impl::beginSending(Session& s, const ClientKey& key) {
    std::lock_guard lock(mu_);
    ClientEntry& entry = clients_.at(key);
    if (entry.sending >= cfg_.limits.maxSendingPerClient) {
        clients_.releaseIfUnused(key);
        return false;
    }
    ++entry.sending;
    s.sending_ = &entry;
    s.sendingKey_ = key;
    return true;
}

void Server::Impl::endSendingLocked(Session& s) {
    if (!s.sending_) return;
    --s.sending_->sending;
    s.sending_ = nullptr;
    clients_.releaseIfUnused(s.sendingKey_);
}

void Server::Impl::arrivalBegan(Session& s) {
    std::lock_guard lock(mu_);
    if (!s.evicted_) arriving_.pushBack(s);
}

void Server::Impl::arrivalEnded(Session& s) {
    std::lock_guard lock(mu_);
    arriving_.remove(s);
    endSendingLocked(s);
}

bool Server::Impl::takeUnread(Session& s, uint64_t bytes) {
    std::lock_guard lock(mu_);
    if (!s.unreadKey_) return true;
    ClientEntry& entry = clients_.at(*s.unreadKey_);
    if (entry.unread + bytes > cfg_.limits.maxUnreadPerClient) {
        clients_.releaseIfUnused(*s.unreadKey_);
        return false;
    }
    entry.unread += bytes;
    s.unreadHeld_ += bytes;
    return true;
}

void Server::Impl::giveUnreadLocked(Session& s, uint64_t bytes) {
    bytes = std::min(bytes, s.unreadHeld_);
    if (bytes == 0 || !s.unreadKey_) return;
    s.unreadHeld_ -= bytes;
    clients_.at(*s.unreadKey_).unread -= bytes;
    clients_.releaseIfUnused(*s.unreadKey_);
}

void Server::Impl::sessionEnded(Session& s, bool counted) {
    {
        std::lock_guard lock(mu_);
        sessions_.erase(&s);
        waiting_.remove(s);
        arriving_.remove(s);
        giveUnreadLocked(s, s.unreadHeld_);
        if (s.evicted_) --evicting_;
        if (counted) --connections_;
        else --rejecting_;
        if (s.client_) {
            s.client_->waiting.remove(s);
            if (s.evicted_) --s.client_->evicting;
            --s.client_->connections;
            clients_.releaseIfUnused(s.clientKey_);
        }
        endSendingLocked(s);
    }
    cv_.notify_all();
}

bool Server::Impl::stop() {
    if (!started_ || stopped_) return clean_;
    stopped_ = true;
    stopping_ = true;
    // The acceptor's thread runs no extension call, so it closes the listening
    // socket at once; waiting for that keeps the promise of a stop that has
    // returned: nobody connects any more. (Posted and not waited for, the close
    // was lost whenever the I/O threads were stopped before it ran: the host
    // then went on completing handshakes nobody would answer.)
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> acceptorClosed = closed->get_future();
    net::post(acceptor_.get_executor(), [this, closed] {
        beast::error_code ec;
        acceptor_.close(ec);
        acceptRetry_.cancel();
        closed->set_value();
    });
    acceptorClosed.wait_for(cfg_.limits.stopTimeout);
    auto liveSessions = [this] {
        std::vector<std::shared_ptr<Session>> live;
        std::lock_guard lock(mu_);
        for (auto& [p, w] : sessions_)
            if (auto s = w.lock()) live.push_back(std::move(s));
        return live;
    };
    auto eachSession = [&](auto fn) {
        for (auto& s : liveSessions()) net::post(s->executor(), [s, fn] { fn(*s); });
    };
    eachSession([](Session& s) { s.stopIfIdle(); });

    auto allGone = [this] { return connections_ + rejecting_ == draining_ && runningCalls_ == 0; };
    {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, cfg_.limits.stopTimeout, allGone);
        // What is left gets no more time: no call begins, and a request that
        // its extension keeps finds its client gone (it is answered below, or
        // by the extension's unload).
        cuttingOff_ = true;
        cuttingOffNow_ = true;
    }
    // A call with a thread in it fails its next write at once and may yet end.
    for (auto& s : liveSessions()) s->cutOffCall();
    bool callsDone;
    {
        std::unique_lock lock(mu_);
        callsDone = cv_.wait_for(lock, 2s, [this] {
            // Then nothing goes into an extension any more.
            if (inExtension_ == 0) extensionsEnding_ = true;
            return extensionsEnding_;
        });
    }
    if (callsDone) {
        // The extensions answer the requests they keep, on connections still open.
        for (auto& e : extensions_) e->terminate();
        for (auto& s : liveSessions()) s->abandonCall();
        // Their connections end with those answers, on their I/O threads.
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, 2s, [this] { return runningCalls_ == 0; });
    }
    eachSession([](Session& s) { s.forceClose(); });
    // An I/O thread still in a call leaves its stopped context when the call ends.
    for (auto& loop : loops_) {
        loop->work.reset();
        loop->ioc.stop();
    }
    for (auto& loop : loops_)
        if (loop->thread.joinable()) callsDone ? loop->thread.join() : loop->thread.detach();
    workers_.stop(callsDone);
    clean_ = callsDone;
    if (callsDone) {
        extensions_.clear();
    } else {
        std::cerr << "quellon-webhost: extension calls still running at stop; extensions left loaded\n";
    }
    return clean_;
}

Server::Server(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Server::~Server() {
    if (impl_->stop()) return;
    // Running calls still use it: it stays for the rest of the process, kept
    // where it can be found rather than lost.
    static std::mutex mutex;
    static auto* const leftToCalls = new std::vector<std::unique_ptr<Impl>>;
    std::lock_guard lock(mutex);
    leftToCalls->push_back(std::move(impl_));
}

void Server::start() { impl_->start(); }
uint16_t Server::port() const { return impl_->port_; }
const std::string& Server::address() const { return impl_->address_; }
bool Server::stop() { return impl_->stop(); }
bool Server::answers(std::chrono::milliseconds bound) {
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> answer = answered->get_future();
    net::post(impl_->acceptor_.get_executor(), [impl = impl_.get(), answered] {
        { std::lock_guard lock(impl->mu_); }
        impl->workers_.touch();
        answered->set_value();
    });
    return answer.wait_for(bound) == std::future_status::ready;
}
size_t Server::waitingConnections() const {
    std::lock_guard lock(impl_->mu_);
    return impl_->waiting_.size();
}

}  // namespace quellon::webhost
