/*
 * Loads a web server extension from a shared library and runs single requests through it, playing
 * the host's side of the C interface. Extension::load must succeed before a request can run;
 * ExtensionCall then wraps one request in a State, whose address is the connection id that the
 * extension's calls come back with. Header blocks pass through parseHeaderBlock and sendHeader,
 * body bytes through sendBody, and both reach the client by way of transmit, while finish decides
 * at the end whether the connection can stay open. A request answered with HSE_STATUS_PENDING
 * outlives run and is completed by doneWithSession or abandon; the phase, guarded by a mutex, lets
 * just one of them do it.
 */
#include "outside/webhost/extension_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "platform/text/casefold.h"
#include "platform/text/html.h"

namespace quellon::webhost {

using text::iequals;
using text::trim;

namespace {

constexpr uint32_t kHostVersion = HSE_MAKE_VERSION(HSE_HOST_VERSION_MAJOR, HSE_HOST_VERSION_MINOR);
// One ReadClient call hands out at most this much, as one network read would.
constexpr uint32_t kReadChunk = 64 * 1024;

// The characters of a header field name, looked up in one step per character.
constexpr auto tcharTable = [] {
    std::array<bool, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    // In ASCII a small letter lies 32 above its capital ('A' is 65, 'a' is 97), so one loop marks
    // both.
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = t[c + 32] = true;
    for (char c : std::string_view("!#$%&'*+-.^_`|~")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();
// The parameter is unsigned so that a byte from 0x80 up indexes the upper half of the table
// instead of becoming a negative index.
bool isTchar(unsigned char c) { return tcharTable[c]; }

// "200", "200 OK", "299 " (a status without phrase keeps its blank).
bool parseStatusLine(std::string_view s, int& status) {
    // The length test comes first: the digit tests read s[0] to s[2].
    if (s.size() < 3 || !std::isdigit((unsigned char)s[0]) || !std::isdigit((unsigned char)s[1]) ||
        !std::isdigit((unsigned char)s[2]))
        return false;
    // "200OK" and "2000" are refused here; after three digits only a blank or the end may follow.
    if (s.size() > 3 && s[3] != ' ') return false;
    // A CR or LF inside the phrase would end the status line early and turn its rest into a header
    // line.
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    // "302 Found" gives 3 * 100 + 0 * 10 + 2 = 302. The number is stored before its range is
    // checked, so the caller may use it only when the answer is true.
    status = (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
    return status >= 100 && status <= 599;
}

// Spells a field name as ALL_HTTP shows it: "User-Agent" becomes "USER_AGENT".
std::string upperUnderscore(std::string_view name) {
    std::string out;
    for (char c : name) out += c == '-' ? '_' : char(std::toupper((unsigned char)c));
    return out;
}

// Whether a field name reads as the rest of an HTTP_ variable's name
// ("User-Agent" as "USER_AGENT"), without building either in upper case: the
// extension asks for a dozen such variables on every request.
bool namesVariable(std::string_view field, std::string_view suffix) {
    // Each character maps to exactly one other, so names of different length can't match.
    if (field.size() != suffix.size()) return false;
    // ASCII upper case, as toupper in the C locale the host runs in.
    auto key = [](char c) { return c == '-' ? '_' : c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    // Both sides go through key, so the extension may spell the suffix in small letters or with
    // hyphens too.
    for (size_t i = 0; i < field.size(); ++i)
        if (key(field[i]) != key(suffix[i])) return false;
    return true;
}

// Cuts the port off a Host value: "example.org:8080" gives "example.org". An IPv6 address has
// colons of its own, so one in brackets is cut after the bracket: "[::1]:8080" gives "[::1]".
// Without a port, or with a bracket that is never closed, the text comes back whole.
std::string hostWithoutPort(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        return std::string(host.substr(0, close == std::string_view::npos ? host.size() : close + 1));
    }
    return std::string(host.substr(0, host.find(':')));
}

}  // namespace

// One request's state behind the connection id the extension gets.
class ExtensionCall::State {
public:
    // Fills the control block with pointers into head, body and ctx, not copies, so these and out
    // must stay alive and unchanged as long as the extension may use the block.
    State(const RequestHead& head, const std::string& body, const CallContext& ctx, ResponseChannel& out, CallHost* host)
        : head_(head), body_(body), ctx_(ctx), out_(out), host_(host) {
        suppressBody_ = head.method == "HEAD";
        // Also sets httpStatus to 0, which sendDefaultHeader reads as "none chosen".
        std::memset(&ecb_, 0, sizeof ecb_);
        ecb_.size = sizeof ecb_;
        ecb_.version = kHostVersion;
        ecb_.connId = this;
        // Kept as a member because the control block needs a text that lives as long as the
        // request.
        contentType_ = head.field("Content-Type").value_or("");
        ecb_.method = head_.method.c_str();
        ecb_.queryString = head_.query.c_str();
        ecb_.pathInfo = ctx_.pathInfo.c_str();
        ecb_.pathTranslated = ctx_.pathTranslated.c_str();
        ecb_.totalBytes = uint32_t(body_.size());
        ecb_.availableBytes = uint32_t(std::min(body_.size(), ctx_.preloadBytes));
        ecb_.data = reinterpret_cast<const unsigned char*>(body_.data());
        ecb_.contentType = contentType_.c_str();
        ecb_.GetServerVariable = &State::getServerVariable;
        ecb_.WriteClient = &State::writeClient;
        ecb_.ReadClient = &State::readClient;
        ecb_.ServerSupportFunction = &State::serverSupportFunction;
        // ReadClient goes on where the preloaded part ends: with a body of 10 bytes and
        // preloadBytes 4, availableBytes is 4 and ReadClient still has 6 to hand out.
        readPos_ = ecb_.availableBytes;
    }

    // Calls the extension and answers the outcome, or nullopt when the extension keeps the
    // request. The lock settles the race with another thread that says HSE_REQ_DONE_WITH_SESSION
    // just as HttpExtensionProc returns: either doneInCall_ is already set and is used here, or
    // the phase becomes Kept first and that thread completes the request itself.
    std::optional<CallOutcome> run(const Extension& ext) {
        uint32_t result = ext.callProc(&ecb_);
        {
            std::lock_guard lock(phaseMu_);
            if (result == HSE_STATUS_PENDING) {
                if (doneInCall_) {
                    result = *doneInCall_;
                } else if (host_) {
                    // Once the lock is released after this, another thread may complete the
                    // request, so nothing of the State is touched on the way out.
                    phase_ = Phase::Kept;
                    return std::nullopt;
                }
            }
            // Reached by PENDING as well when there is no host to keep the request; finish then
            // treats it like a failed call.
            phase_ = Phase::Complete;
        }
        return finish(result);
    }

    // Ends a request that the extension still keeps. It does nothing in any other phase, so it can
    // meet a late HSE_REQ_DONE_WITH_SESSION without the request being completed twice.
    void abandon() {
        {
            std::lock_guard lock(phaseMu_);
            if (phase_ != Phase::Kept) return;
            phase_ = Phase::Complete;
        }
        // Sending the page sets headerSent_, so finish doesn't add its own 500 page after it.
        if (!headerSent_) sendHostPage(503, "The server stops: the request was not answered.");
        complete(HSE_STATUS_ERROR);
    }

private:
    // In HttpExtensionProc; kept by the extension after it returned; complete.
    enum class Phase { InCall, Kept, Complete };

    static State* self(HseConnId conn) { return static_cast<State*>(conn); }

    // The outcome of a request whose extension is done with it.
    CallOutcome finish(uint32_t result) {
        // Sends what is missing, flushes, and works out the outcome. It runs once per request,
        // after the phase became Complete.
        CallOutcome r;
        r.procResult = result;
        bool ok = result == HSE_STATUS_SUCCESS || result == HSE_STATUS_SUCCESS_AND_KEEP_CONN;
        if (!headerSent_) {
            // Nothing went out at all: the client still needs an answer.
            sendHostPage(500, ok ? "The extension sent no response." : "The extension failed.");
            out_.flush();
            r.status = 500;
            return r;
        }
        // Gathered writes may fail only now, and that too must rule out keeping the connection.
        if (!out_.flush()) failed_ = true;
        r.status = status_;
        // The next response may follow on this connection only if the client can tell where this
        // one ended. With Content-Length 10 and 8 bytes written, the client would take the first 2
        // bytes of the next response for the rest of this body, so the connection closes. A HEAD
        // answer carries no body, so its count need not match.
        r.keepAlive = ok && keepAlivePlanned_ && !failed_ && !overflow_ &&
                      (suppressBody_ || bodySent_ == contentLength_.value_or(~uint64_t(0)));
        return r;
    }

    // A kept request is complete: the host has the call back, and nothing of it is touched after.
    void complete(uint32_t result) {
        // The phase becomes Kept only when there is a host, so host is not null here. The outcome
        // is worked out before the host is told, as finish still uses the State.
        CallHost* host = host_;
        const CallOutcome outcome = finish(result);
        host->callCompleted(outcome);
    }

    // Answers false so that a callback can record the reason and return in one statement.
    bool fail(uint32_t error) {
        ecb_.lastError = error;
        return false;
    }
    bool succeed() {
        ecb_.lastError = 0;
        return true;
    }

    // A QUERY_STRING of "a=1" needs 4 bytes: the call with a null buffer sets *size to 4 and
    // answers false, the second call copies the text with its zero byte and answers true.
    static HseBool getServerVariable(HseConnId conn, const char* name, char* buffer, uint32_t* size) {
        State* c = self(conn);
        if (!c) return 0;
        if (!name || !size) return c->fail(HSE_ERROR_INVALID_PARAMETER);
        // The two-step protocol asks for each variable twice in a row, spelt
        // the same: another spelling is only looked up again.
        std::string_view asked = name;
        // The flag tells "nothing asked yet" from a lookup that found nothing. The missing result
        // is remembered as well, and an empty name can't match the initial empty one.
        if (!c->lastVariableAsked_ || c->lastVariableName_ != asked) {
            c->lastVariableName_.assign(asked);
            c->lastVariable_ = serverVariable(asked, c->head_, c->body_.size(), c->ctx_);
            c->lastVariableAsked_ = true;
        }
        const auto& value = c->lastVariable_;
        if (!value) return c->fail(HSE_ERROR_INVALID_INDEX);
        uint32_t need = uint32_t(value->size() + 1);
        if (!buffer || *size < need) {
            *size = need;
            return c->fail(HSE_ERROR_INSUFFICIENT_BUFFER);
        }
        std::memcpy(buffer, value->c_str(), need);
        *size = need;
        return c->succeed();
    }

    // Copies from the body already in memory and moves readPos_ on. A body of 150000 bytes with
    // nothing preloaded comes in pieces of 65536, 65536 and 18928 bytes, then 0.
    static HseBool readClient(HseConnId conn, void* buffer, uint32_t* size) {
        State* c = self(conn);
        if (!c) return 0;
        if (!size || (!buffer && *size > 0)) return c->fail(HSE_ERROR_INVALID_PARAMETER);
        // readPos_ never passes the end of the body, because n is bounded by what is left; the
        // subtraction therefore can't wrap.
        size_t n = std::min<size_t>({*size, c->body_.size() - c->readPos_, kReadChunk});
        // With *size 0 the buffer may be null, which memcpy must not be given.
        if (n) std::memcpy(buffer, c->body_.data() + c->readPos_, n);
        c->readPos_ += n;
        *size = uint32_t(n);
        return c->succeed();
    }

    // Leaves *bytes as it was on success, even when sendBody held bytes back for HEAD or cut them
    // at the Content-Length: to the extension they all count as taken.
    static HseBool writeClient(HseConnId conn, const void* buffer, uint32_t* bytes, uint32_t) {
        State* c = self(conn);
        if (!c) return 0;
        if (!bytes || (!buffer && *bytes > 0)) return c->fail(HSE_ERROR_INVALID_PARAMETER);
        if (c->failed_) return c->fail(HSE_ERROR_BROKEN_PIPE);
        // Holds for a write of 0 bytes too: it sends the default header and so rules out a later
        // HSE_REQ_SEND_RESPONSE_HEADER.
        if (!c->headerSent_ && !c->sendDefaultHeader()) {
            *bytes = 0;
            return c->fail(HSE_ERROR_BROKEN_PIPE);
        }
        if (!c->sendBody(std::string_view(static_cast<const char*>(buffer), *bytes))) {
            *bytes = 0;
            return c->fail(HSE_ERROR_BROKEN_PIPE);
        }
        return c->succeed();
    }

    static HseBool serverSupportFunction(HseConnId conn, uint32_t request, void* buffer, uint32_t*, void*) {
        State* c = self(conn);
        if (!c) return 0;
        switch (request) {
        case HSE_REQ_SEND_RESPONSE_HEADER: return c->sendResponseHeader(buffer);
        case HSE_REQ_DONE_WITH_SESSION: return c->doneWithSession(buffer);
        case HSE_REQ_RESUME_ON_WORKER: return c->resumeOnWorker(buffer);
        // Without a host there is nobody to ask, and the client counts as connected.
        case HSE_REQ_IS_CONNECTED: {
            if (!buffer) return c->fail(HSE_ERROR_INVALID_PARAMETER);
            *static_cast<HseBool*>(buffer) = !c->host_ || c->host_->clientConnected();
            return c->succeed();
        }
        default: return c->fail(HSE_ERROR_INVALID_PARAMETER);
        }
    }

    // Completes the request in one of two ways. While HttpExtensionProc still runs, the result is
    // only noted and run uses it if the call then answers PENDING; once the request is kept, this
    // thread completes it. A second call is refused, and so is one without a host.
    HseBool doneWithSession(void* buffer) {
        const uint32_t result = buffer ? *static_cast<const uint32_t*>(buffer) : uint32_t(HSE_STATUS_SUCCESS);
        {
            std::lock_guard lock(phaseMu_);
            if (phase_ == Phase::InCall && host_ && !doneInCall_) {
                doneInCall_ = result;  // completed as HttpExtensionProc returns
                // lastError is written while the lock is still held, so run can't finish the
                // request in between.
                return succeed();
            }
            if (phase_ != Phase::Kept) return fail(HSE_ERROR_INVALID_PARAMETER);
            phase_ = Phase::Complete;
        }
        // Called after the lock is released: finishing may write to the client, and the host may
        // drop the State together with its mutex.
        complete(result);
        // Not succeed(), which would write to a control block that may be gone by now.
        return 1;
    }

    // Allowed both during HttpExtensionProc and while the request is kept; only a complete request
    // is refused.
    HseBool resumeOnWorker(void* buffer) {
        const auto* info = static_cast<const HseResumeInfo*>(buffer);
        if (!info || !info->function || !host_) return fail(HSE_ERROR_INVALID_PARAMETER);
        {
            std::lock_guard lock(phaseMu_);
            if (phase_ == Phase::Complete) return fail(HSE_ERROR_INVALID_PARAMETER);
        }
        // Before it is queued: the worker may be in the block at once.
        ecb_.lastError = 0;
        if (!host_->resumeOnWorker(&ecb_, info->function, info->context)) return fail(HSE_ERROR_OPERATION_ABORTED);
        // The function may already be running, or may have completed the request, so lastError is
        // not written here.
        return 1;
    }

    // Takes one header block per request. A block that doesn't parse is refused before anything is
    // sent, so the extension may try again with another.
    HseBool sendResponseHeader(void* buffer) {
        if (!buffer) return fail(HSE_ERROR_INVALID_PARAMETER);
        if (headerSent_) return fail(HSE_ERROR_ALREADY_SENT);
        const auto* info = static_cast<const HseSendHeaderInfo*>(buffer);
        // A null pointer gives an empty text, a length of 0 one measured up to its zero byte.
        auto text = [](const char* p, uint32_t n) {
            return p ? std::string_view(p, n ? n : std::strlen(p)) : std::string_view();
        };
        auto block = parseHeaderBlock(text(info->statusText, info->statusLength), text(info->header, info->headerLength));
        if (!block) return fail(HSE_ERROR_INVALID_PARAMETER);
        if (!sendHeader(*block)) return fail(HSE_ERROR_BROKEN_PIPE);
        // Bytes after the empty line are the start of the body: "Content-Type:
        // text/plain\r\n\r\nHi" sends "Hi" through sendBody, so it counts towards the
        // Content-Length.
        if (!block->trailing.empty() && !sendBody(block->trailing)) return fail(HSE_ERROR_BROKEN_PIPE);
        return succeed();
    }

    // The first failed send is final: every later one is refused without trying the channel again.
    bool transmit(std::string_view bytes) {
        if (failed_) return false;
        if (!out_.send(bytes)) failed_ = true;
        return !failed_;
    }

    // HTTP/1.1 keeps a connection open unless told otherwise and needs no line for it; HTTP/1.0
    // closes by default, so there keep-alive has to be said.
    std::string connectionLine(bool keepAlive) const {
        if (!keepAlive) return "Connection: close\r\n";
        return head_.version == 10 ? "Connection: keep-alive\r\n" : "";
    }

    bool sendHeader(const HeaderBlock& b) {
        // Set before sending, so that a failed attempt is not followed by a second header block.
        headerSent_ = true;
        status_ = b.status;
        contentLength_ = b.contentLength;
        // Keep-alive needs a plain Content-Length to mark the end of the body. finish checks later
        // whether the body really had that length.
        keepAlivePlanned_ = ctx_.mayKeepAlive && head_.keepAlive && b.contentLength && !b.connectionClose &&
                            !b.transferEncoding;
        // 9 is "HTTP/1.1 ", 2 its line end, and 26 the longest connection line, "Connection:
        // keep-alive\r\n" with 24, plus the empty line's 2.
        size_t size = 9 + b.statusLine.size() + 2 + 26;
        for (const auto& l : b.lines) size += l.size() + 2;
        for (const auto& [name, value] : answerFields) size += name.size() + 2 + value.size() + 2;
        std::string h;
        h.reserve(size);  // the whole block without growing
        h.append("HTTP/1.1 ").append(b.statusLine).append("\r\n");
        for (const auto& l : b.lines) h.append(l).append("\r\n");
        // Host pages and default headers come through here too, so these fields are in every
        // response.
        for (const auto& [name, value] : answerFields) h.append(name).append(": ").append(value).append("\r\n");
        h += connectionLine(keepAlivePlanned_);
        h += "\r\n";
        return transmit(h);
    }

    // A body written before any header block: the response gets a header of
    // the host and, its length unknown, ends with the connection.
    bool sendDefaultHeader() {
        HeaderBlock b;
        // An httpStatus of 404 is used as it is; 0, as the block starts out, or 700 becomes 200.
        b.status = ecb_.httpStatus >= 100 && ecb_.httpStatus <= 599 ? int(ecb_.httpStatus) : 200;
        b.statusLine = std::to_string(b.status) + " " + std::string(reasonPhrase(b.status));
        b.lines.push_back("Content-Type: text/html");
        b.lines.push_back("Cache-Control: no-store");  // an extension's page is made for this one request
        b.connectionClose = true;
        return sendHeader(b);
    }

    // Sends body bytes up to the promised Content-Length and counts all that were offered. With
    // length 10 and 8 bytes sent, a write of 5 sends 2, sets overflow_ and leaves bodySent_ at 13;
    // the inner min then keeps the next subtraction at 0 instead of letting it wrap.
    bool sendBody(std::string_view bytes) {
        uint64_t allowed = contentLength_ ? *contentLength_ - std::min(*contentLength_, bodySent_) : bytes.size();
        if (bytes.size() > allowed) overflow_ = true;  // never let a body run into the next response
        std::string_view part = bytes.substr(0, size_t(std::min<uint64_t>(bytes.size(), allowed)));
        bodySent_ += bytes.size();
        // For HEAD the bytes are counted but not sent, and the extension sees a normal success.
        if (suppressBody_ || part.empty()) return !failed_;
        return transmit(part);
    }

    // Answers in the extension's place, so it is called only while no header block went out.
    // Message and script name are escaped to show as text, not markup; for HEAD only the header
    // goes out.
    void sendHostPage(int status, const std::string& message) {
        HeaderBlock b;
        b.status = status;
        b.statusLine = std::to_string(status) + " " + std::string(reasonPhrase(status));
        std::string page = "<html><head><title>" + text::escapeHtml(b.statusLine) + "</title></head><body><h1>" +
                           text::escapeHtml(message) + "</h1><p>" + text::escapeHtml(ctx_.scriptName) +
                           "</p></body></html>\n";
        b.lines = {"Content-Type: text/html", "Content-Length: " + std::to_string(page.size())};
        b.contentLength = page.size();
        b.connectionClose = true;
        if (sendHeader(b)) sendBody(page);
    }

    // The extension holds this block's address, and connId is the address of the State around it,
    // so neither may move during a request.
    ExtensionControlBlock ecb_;
    const RequestHead& head_;
    const std::string& body_;
    const CallContext& ctx_;
    ResponseChannel& out_;
    CallHost* const host_;
    // Who has the request: the call on its thread, the extension after it, or nobody.
    std::mutex phaseMu_;
    Phase phase_ = Phase::InCall;
    std::optional<uint32_t> doneInCall_;  // said done before HttpExtensionProc returned
    // Backs the control block's contentType.
    std::string contentType_;
    std::string lastVariableName_;
    std::optional<std::string> lastVariable_;
    bool lastVariableAsked_ = false;
    // Next body byte for ReadClient; at most the size of the body.
    size_t readPos_ = 0;
    bool headerSent_ = false;
    bool keepAlivePlanned_ = false;
    bool suppressBody_ = false;
    bool failed_ = false;
    bool overflow_ = false;
    // Status of the header block that was sent; 0 until then.
    int status_ = 0;
    // Empty when the header block named no length; sendBody then sets no limit.
    std::optional<uint64_t> contentLength_;
    // Bytes the extension offered, which can be more than were sent.
    uint64_t bodySent_ = 0;
};

// State keeps references to all of these arguments. For a kept request they must therefore outlive
// run, up to the host's callCompleted.
ExtensionCall::ExtensionCall(const RequestHead& head, const std::string& body, const CallContext& ctx,
                             ResponseChannel& out, CallHost* host)
    : state_(std::make_unique<State>(head, body, ctx, out, host)) {}
// Defined here because destroying the unique_ptr needs the full definition of State.
ExtensionCall::~ExtensionCall() = default;
std::optional<CallOutcome> ExtensionCall::run(const Extension& ext) { return state_->run(ext); }
void ExtensionCall::abandon() { state_->abandon(); }

// Opens the library, finds its entry points and lets it introduce itself. Each failure throws, and
// the destructor then closes whatever was opened. TerminateExtension is optional, so a missing one
// is not an error.
std::shared_ptr<Extension> Extension::load(const std::filesystem::path& library) {
    std::shared_ptr<Extension> ext(new Extension());
    // Clears an older error, so that the text read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here and not in the middle of a request;
    // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded later.
    ext->handle_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!ext->handle_) {
        const char* e = dlerror();
        throw std::runtime_error("cannot load " + library.string() + ": " + (e ? e : "unknown error"));
    }
    auto getVersion = reinterpret_cast<HseGetExtensionVersionFn>(dlsym(ext->handle_, "GetExtensionVersion"));
    ext->proc_ = reinterpret_cast<HseHttpExtensionProcFn>(dlsym(ext->handle_, "HttpExtensionProc"));
    ext->terminate_ = reinterpret_cast<HseTerminateExtensionFn>(dlsym(ext->handle_, "TerminateExtension"));
    if (!getVersion || !ext->proc_)
        throw std::runtime_error(library.string() + " exports no GetExtensionVersion or HttpExtensionProc");
    ExtensionVersion v;
    std::memset(&v, 0, sizeof v);
    if (!getVersion(&v)) {
        ext->terminated_ = true;  // never initialised, so nothing to terminate
        throw std::runtime_error(library.string() + ": GetExtensionVersion refused to load");
    }
    // A description that fills the whole buffer still ends here.
    v.description[HSE_MAX_DESCRIPTION] = '\0';
    ext->version_ = v.extensionVersion;
    ext->description_ = v.description;
    return ext;
}

Extension::~Extension() {
    // Must come before dlclose: terminate_ points into the library's code.
    terminate();
    if (handle_) dlclose(handle_);
}

void Extension::terminate() {
    // The exchange lets only the first caller through, so an explicit terminate followed by the
    // destructor still calls the extension once.
    if (terminated_.exchange(true)) return;
    if (terminate_) terminate_(HSE_TERM_MUST_UNLOAD);
}

// Runs a request to its end on the calling thread. HSE_STATUS_PENDING can't be honoured here: run
// finishes such a request at once as failed.
CallOutcome runExtension(const Extension& ext, const RequestHead& head, const std::string& body,
                         const CallContext& ctx, ResponseChannel& out) {
    ExtensionCall call(head, body, ctx, out);
    return *call.run(ext);  // nothing is kept without a host
}

// Splits what the extension passed into status, field lines and the start of the body; nullopt
// means it is malformed. "302 Found\r\nLocation: /x\r\n\r\nbye" gives status 302, the line
// "Location: /x" and trailing "bye".
std::optional<HeaderBlock> parseHeaderBlock(std::string_view statusText, std::string_view header) {
    HeaderBlock b;
    std::string_view st = statusText;
    // sendHeader writes the protocol version itself, so one given here is dropped.
    if (st.starts_with("HTTP/1.0 ") || st.starts_with("HTTP/1.1 ")) st.remove_prefix(9);
    // With a statusText, the first line of the header is taken for a field: a second status line
    // such as "200 OK" there has no colon, and the block is refused.
    if (!st.empty()) {
        if (!parseStatusLine(st, b.status)) return std::nullopt;
        b.statusLine = std::string(st);
    } else {
        size_t eol = header.find("\r\n");
        std::string_view first = header.substr(0, eol);
        if (first.starts_with("HTTP/1.0 ") || first.starts_with("HTTP/1.1 ")) first.remove_prefix(9);
        if (!first.empty() && std::isdigit((unsigned char)first[0])) {
            if (!parseStatusLine(first, b.status)) return std::nullopt;
            b.statusLine = std::string(first);
            header = eol == std::string_view::npos ? std::string_view() : header.substr(eol + 2);
        } else {
            b.statusLine = "200 OK";
        }
    }
    // A bare "404" gets a blank and its standard phrase.
    if (b.statusLine.size() == 3) b.statusLine.append(" ").append(reasonPhrase(b.status));
    b.lines.reserve(8);  // a usual block: its content lines and a few cookies

    while (!header.empty()) {
        size_t eol = header.find("\r\n");
        std::string_view line = header.substr(0, eol);
        header = eol == std::string_view::npos ? std::string_view() : header.substr(eol + 2);
        // The empty line ends the fields. A block without one ends with its text and has no
        // trailing body.
        if (line.empty()) {
            b.trailing = std::string(header);
            break;
        }
        size_t colon = line.find(':');
        // Also refuses a continuation line without a colon; one that has a colon fails the name
        // check below, since a blank is no name character.
        if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
        std::string_view name = line.substr(0, colon);
        for (unsigned char c : name)
            if (!isTchar(c)) return std::nullopt;
        std::string_view rawValue = line.substr(colon + 1);
        // A lone CR or LF could be read by the client as the start of another line.
        for (unsigned char c : rawValue)
            if ((c < 0x20 && c != '\t') || c == 0x7f) return std::nullopt;
        std::string_view value = trim(rawValue);
        if (iequals(name, "Connection")) {
            std::string lower = text::toLower(value);
            if (lower.find("close") != std::string::npos) b.connectionClose = true;
            continue;  // the host writes its own
        }
        if (iequals(name, "Content-Length")) {
            uint64_t n = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // Refuses an empty value, trailing text as in "12abc", and a number too large for 64
            // bits.
            if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
            // Repeating the same number is accepted; two different ones would leave the body's end
            // open.
            if (b.contentLength && *b.contentLength != n) return std::nullopt;
            b.contentLength = n;
        }
        // The line is passed on like the others, but sendHeader then plans no keep-alive.
        if (iequals(name, "Transfer-Encoding")) b.transferEncoding = true;
        b.lines.emplace_back(line);
    }
    return b;
}

namespace {
// One value can serve several names: REMOTE_HOST answers like REMOTE_ADDR, and the three names
// about the user share Anonymous.
enum class Variable {
    RequestMethod, QueryString, PathInfo, PathTranslated, ScriptName, Url, ContentLength, ContentType,
    ServerProtocol, ServerName, ServerPort, ServerPortSecure, Https, ServerSoftware, GatewayInterface,
    RemoteAddr, RemotePort, LocalAddr, Anonymous, AllowDebug, CallTimeout, MaxFieldBytes, CallsPerApplication,
    AllHttp, AllRaw
};

// An extension asks for a few dozen variables per request: one hashed lookup
// instead of comparing the name with every known one in turn.
std::optional<Variable> variableNamed(std::string_view name) {
    using V = Variable;
    // Built once, on first use. The keys view string literals, which last as long as the program;
    // hash and comparison both ignore case, so a name is looked up without an upper-case copy.
    static const std::unordered_map<std::string_view, Variable, text::IHash, text::IEqual> byName = {
        {"REQUEST_METHOD", V::RequestMethod}, {"QUERY_STRING", V::QueryString},
        {"PATH_INFO", V::PathInfo}, {"PATH_TRANSLATED", V::PathTranslated},
        {"SCRIPT_NAME", V::ScriptName}, {"URL", V::Url},
        {"CONTENT_LENGTH", V::ContentLength}, {"CONTENT_TYPE", V::ContentType},
        {"SERVER_PROTOCOL", V::ServerProtocol}, {"SERVER_NAME", V::ServerName},
        {"SERVER_PORT", V::ServerPort}, {"SERVER_PORT_SECURE", V::ServerPortSecure},
        {"HTTPS", V::Https}, {"SERVER_SOFTWARE", V::ServerSoftware},
        {"GATEWAY_INTERFACE", V::GatewayInterface}, {"REMOTE_ADDR", V::RemoteAddr},
        {"REMOTE_HOST", V::RemoteAddr}, {"REMOTE_PORT", V::RemotePort},
        {"LOCAL_ADDR", V::LocalAddr}, {"AUTH_TYPE", V::Anonymous},
        {"REMOTE_USER", V::Anonymous}, {"LOGON_USER", V::Anonymous},
        {"QUELLON_ALLOW_DEBUG", V::AllowDebug}, {"QUELLON_CALL_TIMEOUT_MS", V::CallTimeout},
        {"QUELLON_MAX_FIELD_BYTES", V::MaxFieldBytes}, {"QUELLON_CALLS_PER_APPLICATION", V::CallsPerApplication},
        {"ALL_HTTP", V::AllHttp}, {"ALL_RAW", V::AllRaw},
    };
    auto it = byName.find(name);
    if (it == byName.end()) return std::nullopt;
    return it->second;
}
}  // namespace

// Answers nullopt when the request has no such variable, which GetServerVariable reports as
// HSE_ERROR_INVALID_INDEX. An empty text is a value: AUTH_TYPE exists and is "".
std::optional<std::string> serverVariable(std::string_view name, const RequestHead& head, uint64_t bodyBytes,
                                          const CallContext& ctx) {
    // No known name starts with HTTP_: those go to the request's fields at once.
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    // The length test guards the reads of name[0] to name[4]. It also sends "HTTPS", with its 5
    // characters, to the table, and "HTTP_" alone, which names no field.
    const bool field = name.size() > 5 && upper(name[0]) == 'H' && upper(name[1]) == 'T' && upper(name[2]) == 'T' &&
                       upper(name[3]) == 'P' && name[4] == '_';
    if (std::optional<Variable> known = field ? std::nullopt : variableNamed(name)) {
        switch (*known) {
        case Variable::RequestMethod: return head.method;
        case Variable::QueryString: return head.query;
        case Variable::PathInfo: return ctx.pathInfo;
        case Variable::PathTranslated: return ctx.pathTranslated;
        case Variable::ScriptName: return ctx.scriptName;
        case Variable::Url: return head.path;
        // The size of the body as received, whatever a Content-Length field said.
        case Variable::ContentLength: return std::to_string(bodyBytes);
        // Without the field this is an empty text, while HTTP_CONTENT_TYPE answers that there is
        // no such variable.
        case Variable::ContentType: return head.field("Content-Type").value_or("");
        case Variable::ServerProtocol: return head.version == 10 ? "HTTP/1.0" : "HTTP/1.1";
        case Variable::ServerName: {
            // The name the client asked for, without its port; if the Host field is missing or
            // empty, the local address.
            auto host = head.field("Host");
            return host && !host->empty() ? hostWithoutPort(*host) : ctx.localAddress;
        }
        case Variable::ServerPort: return std::to_string(ctx.localPort);
        case Variable::ServerPortSecure: return "0";
        case Variable::Https: return ctx.https ? "on" : "off";
        case Variable::ServerSoftware: return "quellon-webhost/1.0";
        case Variable::GatewayInterface: return "CGI/1.1";
        case Variable::RemoteAddr: return ctx.remoteAddress;
        case Variable::RemotePort: return std::to_string(ctx.remotePort);
        case Variable::LocalAddr: return ctx.localAddress;
        case Variable::Anonymous: return "";  // anonymous only
        case Variable::AllowDebug: return ctx.allowDebugPage ? "1" : "0";
        case Variable::CallTimeout: return std::to_string(ctx.callTimeout.count());
        case Variable::MaxFieldBytes: return std::to_string(ctx.maxFieldBytes);
        case Variable::CallsPerApplication: return std::to_string(ctx.callsPerApplication);
        case Variable::AllHttp: {
            std::string all;
            // "User-Agent: x" becomes "HTTP_USER_AGENT:x\n", without a blank after the colon. A
            // repeated field gets one line per occurrence here and in ALL_RAW.
            for (const auto& [n, v] : head.fields) all += "HTTP_" + upperUnderscore(n) + ":" + v + "\n";
            return all;
        }
        case Variable::AllRaw: {
            std::string all;
            for (const auto& [n, v] : head.fields) all += n + ": " + v + "\r\n";
            return all;
        }
        }
    }
    if (field) {
        std::string_view wanted = name.substr(5);
        std::optional<std::string> value;
        // Goes through all fields because a name may occur more than once: two Accept fields "a"
        // and "b" give "a, b", two Cookie fields "a=1" and "b=2" give "a=1; b=2".
        for (const auto& [n, v] : head.fields) {
            if (!namesVariable(n, wanted)) continue;
            // Cookie fields join as one cookie list; others as one field list.
            if (!value) {
                value = v;
                continue;
            }
            *value += iequals(wanted, "COOKIE") ? "; " : ", ";
            *value += v;
        }
        return value;
    }
    return std::nullopt;
}

}  // namespace quellon::webhost
