#include "outside/webhost/server.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "outside/webhost/beast_glue.h"
#include "outside/webhost/extension_host.h"
#include "outside/webhost/routing.h"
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

class WorkerPool {
public:
    void start(unsigned n) {
        for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mu_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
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
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return done_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool done_ = false;
};

bool isHttpCategory(const beast::error_code& ec) {
    return ec.category() == http::make_error_code(http::error::need_more).category();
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

class Server::Impl {
public:
    explicit Impl(Config cfg)
        : cfg_(std::move(cfg)), acceptor_(net::make_strand(ioc_)), acceptRetry_(acceptor_.get_executor()) {}

    void start();
    bool stop();
    void accept();
    void onAccept(beast::error_code ec, tcp::socket socket);

    // Connection and call bookkeeping, under mu_.
    void sessionEnded(Session* s, bool counted);
    void callStarted() {
        std::lock_guard lock(mu_);
        ++runningCalls_;
    }
    void callEnded() {
        {
            std::lock_guard lock(mu_);
            --runningCalls_;
        }
        cv_.notify_all();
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

    Config cfg_;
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
    unsigned rejecting_ = 0;
    unsigned runningCalls_ = 0;
    unsigned draining_ = 0;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions_;

    WorkerPool workers_;
    std::vector<std::thread> ioThreads_;
    // Declared last so that it goes first: the handlers it still holds end
    // their sessions while the bookkeeping above is alive.
    net::io_context ioc_;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
    tcp::acceptor acceptor_;
    net::steady_timer acceptRetry_;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Server::Impl& host, tcp::socket socket, bool counted)
        : host_(host), stream_(std::move(socket)), counted_(counted) {
        beast::error_code ec;
        auto remote = stream_.socket().remote_endpoint(ec);
        if (!ec) {
            remoteAddress_ = remote.address().to_string();
            remotePort_ = remote.port();
        }
        auto local = stream_.socket().local_endpoint(ec);
        if (!ec) {
            localAddress_ = local.address().to_string();
            localPort_ = local.port();
        }
    }
    ~Session() { host_.sessionEnded(this, counted_); }

    void start() {
        if (!counted_) {
            sendError(503, "The server has too many connections; try again later.", false);
            return;
        }
        readNext();
    }

    // Called on the session's strand when the host stops: a connection that
    // waits for a request, or only drains, is closed now.
    void stopIfIdle() {
        if (state_ == State::Reading || state_ == State::Draining) closeNow();
    }
    void forceClose() { closeNow(); }
    auto executor() { return stream_.get_executor(); }

    // The extension's bytes, sent from a worker thread through the strand.
    bool sendFromWorker(std::string_view bytes) {
        auto data = std::make_shared<std::string>(bytes);
        auto done = std::make_shared<std::promise<bool>>();
        auto result = done->get_future();
        auto self = shared_from_this();
        net::post(stream_.get_executor(), [self, data, done] {
            if (self->state_ == State::Closed) {
                done->set_value(false);
                return;
            }
            self->stream_.expires_after(self->host_.cfg_.limits.requestTimeout);
            net::async_write(self->stream_, net::buffer(*data),
                             [self, data, done](beast::error_code ec, size_t) { done->set_value(!ec); });
        });
        // The stream's own deadline ends the write; this bound only guards
        // against an I/O side that stopped running.
        if (result.wait_for(host_.cfg_.limits.requestTimeout + 5s) != std::future_status::ready) return false;
        try {
            return result.get();
        } catch (const std::future_error&) {
            return false;
        }
    }

private:
    enum class State { Reading, Busy, Draining, Closed };

    void readNext() {
        if (host_.stopping()) {
            closeGracefully();
            return;
        }
        state_ = State::Reading;
        parser_.emplace();
        parser_->header_limit(std::uint32_t(std::min<size_t>(host_.cfg_.limits.headerBytes, UINT32_MAX)));
        parser_->body_limit(host_.cfg_.limits.bodyBytes);
        stream_.expires_after(host_.cfg_.limits.idleTimeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec) {
        if (ec) {
            onReadError(ec);
            return;
        }
        state_ = State::Busy;
        head_ = headFromParsed(parser_->get().base());
        ReadLimits limits{host_.cfg_.limits.headerBytes, host_.cfg_.limits.bodyBytes};
        if (auto bad = checkHead(head_, limits)) {
            sendError(bad->status, bad->reason, false);
            return;
        }
        if (parser_->is_done()) {
            dispatch();
            return;
        }
        if (head_.expectContinue) {
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(host_.cfg_.limits.requestTimeout);
            net::async_write(stream_, net::buffer(kContinue),
                             [self = shared_from_this()](beast::error_code ec, size_t) {
                                 if (ec) self->closeNow();
                                 else self->readBody();
                             });
            return;
        }
        readBody();
    }

    void readBody() {
        stream_.expires_after(host_.cfg_.limits.requestTimeout);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) self->onReadError(ec);
            else self->dispatch();
        });
    }

    void onReadError(beast::error_code ec) {
        // A peer that went away or went quiet gets no answer; a request that
        // broke the rules gets one.
        if (ec == http::error::end_of_stream || ec == http::error::partial_message || !isHttpCategory(ec)) {
            closeNow();
            return;
        }
        Rejection r = rejectionForParseError(ec);
        sendError(r.status, r.reason, false);
    }

    bool keepAlive() const { return head_.keepAlive && !host_.stopping(); }

    void dispatch() {
        state_ = State::Busy;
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
        if (head_.method == "HEAD") {
            http::response<http::empty_body> bare(std::move(res.base()));
            write(std::move(bare), keep);
        } else {
            write(std::move(res), keep);
        }
    }

    template <class Body>
    void write(http::response<Body>&& res, bool keep) {
        auto msg = std::make_shared<http::response<Body>>(std::move(res));
        stream_.expires_after(host_.cfg_.limits.requestTimeout);
        http::async_write(stream_, *msg, [self = shared_from_this(), msg, keep](beast::error_code ec, size_t) {
            if (ec) self->closeNow();
            else self->finish(keep);
        });
    }

    void finish(bool keep) {
        if (keep && !host_.stopping()) readNext();
        else closeGracefully();
    }

    void sendError(int status, std::string_view message, bool keep, std::string_view path = {}) {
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

    class Channel final : public ResponseChannel {
    public:
        explicit Channel(Session& s) : s_(s) {}
        bool send(std::string_view bytes) override { return s_.sendFromWorker(bytes); }

    private:
        Session& s_;
    };

    void startExtension(const Route& route) {
        auto ext = host_.extensions_[route.index];
        auto ctx = std::make_shared<CallContext>();
        ctx->remoteAddress = remoteAddress_;
        ctx->remotePort = remotePort_;
        ctx->localAddress = localAddress_;
        ctx->localPort = localPort_;
        ctx->scriptName = host_.cfg_.extensions[route.index].url;
        ctx->pathInfo = route.pathInfo;
        ctx->pathTranslated = route.pathInfo.empty() ? "" : host_.router_->translate(route.pathInfo);
        ctx->allowDebugPage = host_.cfg_.allowDebugPage;
        ctx->mayKeepAlive = !host_.stopping();
        ctx->preloadBytes = host_.cfg_.limits.preloadBytes;
        body_ = std::move(parser_->get().body());
        host_.callStarted();
        host_.workers_.post([self = shared_from_this(), ext, ctx] {
            CallOutcome outcome;
            try {
                Channel channel(*self);
                outcome = runExtension(*ext, self->head_, self->body_, *ctx, channel);
            } catch (const std::exception& e) {
                std::cerr << "quellon-webhost: extension call failed: " << e.what() << "\n";
            }
            net::post(self->stream_.get_executor(), [self, outcome] {
                self->body_.clear();
                self->host_.callEnded();
                if (self->state_ == State::Closed) return;
                self->finish(outcome.keepAlive);
            });
        });
    }

    void closeGracefully() {
        if (state_ == State::Closed || state_ == State::Draining) return;
        state_ = State::Draining;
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
        if (state_ == State::Draining) host_.drainEnded();
        state_ = State::Closed;
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

    Server::Impl& host_;
    beast::tcp_stream stream_;
    bool counted_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    RequestHead head_;
    std::string body_;
    State state_ = State::Busy;
    std::array<char, 4096> scratch_{};
    size_t drained_ = 0;
    std::string remoteAddress_, localAddress_;
    uint16_t remotePort_ = 0, localPort_ = 0;
};

void Server::Impl::start() {
    for (const auto& e : cfg_.extensions) {
        auto ext = Extension::load(e.library);
        std::cerr << "quellon-webhost: " << e.url << " -> " << e.library.string() << " (" << ext->description()
                  << ")\n";
        extensions_.push_back(std::move(ext));
    }
    std::vector<std::string> warnings;
    router_ = std::make_unique<Router>(cfg_, &warnings);
    for (const auto& w : warnings) std::cerr << "quellon-webhost: warning: " << w << "\n";

    beast::error_code ec;
    auto addr = net::ip::make_address(cfg_.listenAddress, ec);
    if (ec) throw std::runtime_error("not an IP address: " + cfg_.listenAddress);
    tcp::endpoint ep(addr, cfg_.port);
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("cannot listen on " + cfg_.listenAddress + ":" + std::to_string(cfg_.port) + ": " +
                                 ec.message());
    auto local = acceptor_.local_endpoint();
    address_ = local.address().to_string();
    port_ = local.port();

    work_.emplace(ioc_.get_executor());
    workers_.start(cfg_.limits.workerThreads);
    for (unsigned i = 0; i < cfg_.limits.ioThreads; ++i) ioThreads_.emplace_back([this] { ioc_.run(); });
    started_ = true;
    net::post(acceptor_.get_executor(), [this] { accept(); });
}

void Server::Impl::accept() {
    acceptor_.async_accept(net::make_strand(ioc_),
                           [this](beast::error_code ec, tcp::socket socket) { onAccept(ec, std::move(socket)); });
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
        {
            std::lock_guard lock(mu_);
            if (connections_ < cfg_.limits.maxConnections) {
                counted = true;
                ++connections_;
            } else if (rejecting_ < cfg_.limits.maxConnections) {
                ++rejecting_;
            } else {
                refuse = true;  // a flood: no answer at all
            }
        }
        if (refuse) {
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);  // the extension writes in small pieces
            auto s = std::make_shared<Session>(*this, std::move(socket), counted);
            {
                std::lock_guard lock(mu_);
                sessions_[s.get()] = s;
            }
            net::post(s->executor(), [s] { s->start(); });
        }
    }
    accept();
}

void Server::Impl::sessionEnded(Session* s, bool counted) {
    {
        std::lock_guard lock(mu_);
        sessions_.erase(s);
        if (counted) --connections_;
        else --rejecting_;
    }
    cv_.notify_all();
}

bool Server::Impl::stop() {
    if (!started_ || stopped_) return clean_;
    stopped_ = true;
    stopping_ = true;
    net::post(acceptor_.get_executor(), [this] {
        beast::error_code ec;
        acceptor_.close(ec);
        acceptRetry_.cancel();
    });
    auto eachSession = [this](auto fn) {
        std::vector<std::shared_ptr<Session>> live;
        {
            std::lock_guard lock(mu_);
            for (auto& [p, w] : sessions_)
                if (auto s = w.lock()) live.push_back(std::move(s));
        }
        for (auto& s : live) net::post(s->executor(), [s, fn] { fn(*s); });
    };
    eachSession([](Session& s) { s.stopIfIdle(); });

    auto allGone = [this] { return connections_ + rejecting_ == draining_ && runningCalls_ == 0; };
    {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, cfg_.limits.stopTimeout, allGone);
    }
    // What is left is cut off; a call still in its extension then fails its
    // next write at once and may yet end.
    eachSession([](Session& s) { s.forceClose(); });
    bool callsDone;
    {
        std::unique_lock lock(mu_);
        callsDone = cv_.wait_for(lock, 2s, [this] { return runningCalls_ == 0; });
    }
    work_.reset();
    ioc_.stop();
    for (auto& t : ioThreads_) t.join();
    ioThreads_.clear();
    workers_.stop(callsDone);
    clean_ = callsDone;
    if (callsDone) {
        for (auto& e : extensions_) e->terminate();
        extensions_.clear();
    } else {
        std::cerr << "quellon-webhost: extension calls still running at stop; extensions left loaded\n";
    }
    return clean_;
}

Server::Server(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Server::~Server() {
    if (!impl_->stop()) (void)impl_.release();  // running calls still use it
}

void Server::start() { impl_->start(); }
uint16_t Server::port() const { return impl_->port_; }
const std::string& Server::address() const { return impl_->address_; }
bool Server::stop() { return impl_->stop(); }

}  // namespace quellon::webhost
