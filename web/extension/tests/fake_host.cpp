/*
 * Plays the web host for one request: control() fills a control block whose callbacks lead back to
 * the FakeHost, and the callbacks serve its variables and body and record what is sent. A request
 * may end within HandleRequest or be kept and finished on another thread. The mutex guards only
 * done and workers; the other records are written without it, so for a kept request read them
 * after awaitDone() has returned a status.
 */
#include "web/extension/tests/fake_host.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "web/extension/request_handler.h"

namespace {
// Holds because control() stores the host's own address as connId.
FakeHost* hostOf(HseConnId c) { return static_cast<FakeHost*>(c); }

HseBool getVariable(HseConnId c, const char* name, char* buffer, uint32_t* size) {
    FakeHost* h = hostOf(c);
    auto it = h->variables.find(name);
    if (it == h->variables.end()) {
        h->ecb.lastError = HSE_ERROR_INVALID_INDEX;
        return 0;
    }
    // The size counts the ending NUL: the value "60" needs 3 bytes. A missing or short buffer
    // fails with that size in *size, so the caller can ask again.
    uint32_t need = static_cast<uint32_t>(it->second.size() + 1);
    if (!buffer || *size < need) {
        *size = need;
        h->ecb.lastError = HSE_ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(buffer, it->second.c_str(), need);
    *size = need;
    return 1;
}

HseBool writeClient(HseConnId c, const void* buffer, uint32_t* bytes, uint32_t) {
    FakeHost* h = hostOf(c);
    h->sent.append(static_cast<const char*>(buffer), *bytes);
    h->writes.push_back(*bytes);
    return 1;
}

HseBool readClient(HseConnId c, void* buffer, uint32_t* size) {
    FakeHost* h = hostOf(c);
    // With 20 body bytes of which 4 came with the control block, the reads give 7, 7, 2 and then
    // 0. A read at the end succeeds with 0 bytes. control() keeps readPos within the body, so the
    // subtraction can't wrap.
    size_t n = std::min<size_t>(*size, std::min<size_t>(h->body.size() - h->readPos, 7));  // small reads on purpose
    std::memcpy(buffer, h->body.data() + h->readPos, n);
    h->readPos += n;
    *size = static_cast<uint32_t>(n);
    return 1;
}

// The order in which the hosts of a test sent their header blocks, across threads.
std::atomic<int> headersSent{0};

HseBool support(HseConnId c, uint32_t request, void* buffer, uint32_t*, void*) {
    FakeHost* h = hostOf(c);
    switch (request) {
    case HSE_REQ_SEND_RESPONSE_HEADER: {
        auto* info = static_cast<HseSendHeaderInfo*>(buffer);
        h->headers.emplace_back(info->header, info->headerLength);
        // The atomic increment gives hosts that send at the same moment different places.
        h->headerSentAs = ++headersSent;
        return 1;
    }
    case HSE_REQ_DONE_WITH_SESSION: {
        std::lock_guard lock(h->mutex);
        h->done = buffer ? *static_cast<uint32_t*>(buffer) : uint32_t(HSE_STATUS_SUCCESS);
        // Notified under the lock, so that a waiter can't return and destroy the host while the
        // condition variable is still in use.
        h->changed.notify_all();
        return 1;
    }
    case HSE_REQ_RESUME_ON_WORKER: {
        auto* info = static_cast<HseResumeInfo*>(buffer);
        std::lock_guard lock(h->mutex);
        // Function and context are copied out of the caller's struct, because the thread may run
        // after this call has returned.
        h->workers.emplace_back([ecb = &h->ecb, fn = info->function, context = info->context] { fn(ecb, context); });
        return 1;
    }
    case HSE_REQ_IS_CONNECTED:
        *static_cast<HseBool*>(buffer) = h->connected.load();
        return 1;
    default: return 0;
    }
}
}  // namespace

FakeHost::~FakeHost() {
    std::vector<std::thread> lent;
    {
        std::lock_guard lock(mutex);
        // Taken out under the lock but joined without it: a worker may still need the mutex to
        // report its end, and joining with it held would deadlock.
        lent.swap(workers);
    }
    for (std::thread& t : lent) t.join();
}

uint32_t FakeHost::serve() {
    const uint32_t status = HandleRequest(control());
    if (status != HSE_STATUS_PENDING) return status;
    return awaitDone().value_or(0);
}

std::optional<uint32_t> FakeHost::awaitDone() {
    std::unique_lock lock(mutex);
    // The predicate also covers a request that was done before the wait began. Nothing resets
    // done, so use a new host for each kept request.
    changed.wait_for(lock, std::chrono::minutes(1), [&] { return done.has_value(); });
    return done;
}

ExtensionControlBlock* FakeHost::control() {
    // For a body of 10 bytes and a firstChunk of 4, the block offers 4 of 10 bytes and ReadClient
    // continues at the fifth.
    size_t first = std::min(firstChunk, body.size());
    readPos = first;
    // Left alone when empty, so an entry that the test put into variables itself survives.
    if (!contentType.empty()) variables["CONTENT_TYPE"] = contentType;
    ecb = ExtensionControlBlock{};
    ecb.size = sizeof ecb;
    ecb.connId = this;
    // The block borrows these strings, so the host's fields must not change while the request
    // runs.
    ecb.method = method.c_str();
    ecb.queryString = query.c_str();
    ecb.pathInfo = pathInfo.c_str();
    ecb.pathTranslated = "";
    ecb.totalBytes = static_cast<uint32_t>(body.size());
    ecb.availableBytes = static_cast<uint32_t>(first);
    ecb.data = reinterpret_cast<const unsigned char*>(body.data());
    ecb.contentType = contentType.c_str();
    ecb.GetServerVariable = getVariable;
    ecb.WriteClient = writeClient;
    ecb.ReadClient = readClient;
    ecb.ServerSupportFunction = support;
    return &ecb;
}
