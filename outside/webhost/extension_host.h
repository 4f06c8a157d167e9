#pragma once
// Loading an extension library and running one request through it: the
// control block, the server variables, ReadClient, WriteClient, the header
// block, and a request that the extension keeps after its call returns. The
// bytes go to a ResponseChannel, so this knows nothing of sockets.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outside/webhost/extension_api.h"
#include "outside/webhost/request.h"

namespace quellon::webhost {

class Extension {
public:
    // dlopens the library and calls its GetExtensionVersion; throws
    // std::runtime_error with the reason when either fails.
    static std::shared_ptr<Extension> load(const std::filesystem::path& library);
    ~Extension();
    Extension(const Extension&) = delete;
    Extension& operator=(const Extension&) = delete;

    // Calls TerminateExtension (once, whoever asks again).
    void terminate();

    uint32_t version() const { return version_; }
    const std::string& description() const { return description_; }
    uint32_t callProc(ExtensionControlBlock* ecb) const { return proc_(ecb); }

private:
    Extension() = default;
    void* handle_ = nullptr;
    HseHttpExtensionProcFn proc_ = nullptr;
    HseTerminateExtensionFn terminate_ = nullptr;
    std::atomic<bool> terminated_{false};
    uint32_t version_ = 0;
    std::string description_;
};

class ResponseChannel {
public:
    virtual ~ResponseChannel() = default;
    // Takes the bytes; false once sending failed. A channel may hold them back
    // to send them together with later ones (bounded by the host).
    virtual bool send(std::string_view bytes) = 0;
    // Sends whatever is held back; called once the extension has returned.
    virtual bool flush() { return true; }
};

// What the host knows beyond the request itself.
struct CallContext {
    std::string remoteAddress;
    uint16_t remotePort = 0;
    std::string localAddress;
    uint16_t localPort = 0;
    std::string scriptName;      // the extension's URL
    std::string pathInfo;        // decoded
    std::string pathTranslated;  // "" when none
    bool allowDebugPage = false;
    bool https = false;          // a trusted proxy took the request over TLS
    std::chrono::milliseconds callTimeout{std::chrono::seconds(30)};  // the extension's bound on its own calls
    uint64_t maxFieldBytes = 64 * 1024;  // the extension's bound on a posted field
    unsigned callsPerApplication = 6;    // the extension's bound on one application's calls at once
    bool mayKeepAlive = true;    // false while the host stops
    size_t preloadBytes = 48 * 1024;
};

struct CallOutcome {
    uint32_t procResult = 0;
    int status = 0;           // of the status line sent, 0 when nothing was sent
    bool keepAlive = false;   // the response was complete and framed: the connection may serve another
};

// What a request that its extension keeps after HttpExtensionProc returns
// (HSE_STATUS_PENDING) needs of the host.
class CallHost {
public:
    virtual ~CallHost() = default;
    // The kept request was completed, on the thread that completed it. The
    // call is done with: nothing of it may be touched from here on.
    virtual void callCompleted(const CallOutcome& outcome) = 0;
    // fn(ecb, context) on one of the host's worker threads; false when the
    // host takes no more work.
    virtual bool resumeOnWorker(ExtensionControlBlock* ecb, HseResumeFunction fn, void* context) = 0;
    // Whether the client still waits for the answer.
    virtual bool clientConnected() = 0;
};

// One request in its extension: the control block behind the connection id
// the extension gets, and the answer it writes to the channel.
class ExtensionCall {
public:
    // host: null where no request may be kept; HSE_STATUS_PENDING then fails the call.
    ExtensionCall(const RequestHead& head, const std::string& body, const CallContext& ctx, ResponseChannel& out,
                  CallHost* host = nullptr);
    ~ExtensionCall();
    ExtensionCall(const ExtensionCall&) = delete;
    ExtensionCall& operator=(const ExtensionCall&) = delete;

    // Runs HttpExtensionProc: the outcome, or nullopt when the extension keeps
    // the request. Its outcome then goes to the host's callCompleted, once,
    // after this has returned (a completion said before it returned is
    // answered here).
    std::optional<CallOutcome> run(const Extension& ext);
    // Completes a request that its extension keeps no more (it was unloaded
    // without saying so): without keep-alive, with a 503 page of the host's
    // when nothing was sent. Nothing for a request that is complete.
    void abandon();

    class State;

private:
    std::unique_ptr<State> state_;
};

// A request that may not be kept, run to its end.
CallOutcome runExtension(const Extension& ext, const RequestHead& head, const std::string& body,
                         const CallContext& ctx, ResponseChannel& out);

// The header block of the send-response-header request, checked and split.
struct HeaderBlock {
    int status = 200;
    std::string statusLine;           // "200 OK"
    std::vector<std::string> lines;   // "Name: value", Connection fields left out
    std::optional<uint64_t> contentLength;
    bool connectionClose = false;
    bool transferEncoding = false;
    std::string trailing;             // bytes after the empty line: the start of the body
};

// nullopt for a block the host will not send: a bare CR or LF inside a line
// (which would let one value forge further fields), a line that is no field,
// a broken status line or Content-Length.
std::optional<HeaderBlock> parseHeaderBlock(std::string_view statusText, std::string_view header);

// The server variables of a request, by name (case ignored); nullopt for a
// variable the request does not have.
std::optional<std::string> serverVariable(std::string_view name, const RequestHead& head, uint64_t bodyBytes,
                                          const CallContext& ctx);

}  // namespace quellon::webhost
