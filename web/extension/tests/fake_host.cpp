#include "web/extension/tests/fake_host.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
FakeHost* hostOf(HseConnId c) { return static_cast<FakeHost*>(c); }

HseBool getVariable(HseConnId c, const char* name, char* buffer, uint32_t* size) {
    FakeHost* h = hostOf(c);
    auto it = h->variables.find(name);
    if (it == h->variables.end()) {
        h->ecb.lastError = HSE_ERROR_INVALID_INDEX;
        return 0;
    }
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
    size_t n = std::min<size_t>(*size, std::min<size_t>(h->body.size() - h->readPos, 7));  // small reads on purpose
    std::memcpy(buffer, h->body.data() + h->readPos, n);
    h->readPos += n;
    *size = static_cast<uint32_t>(n);
    return 1;
}

// The order in which the hosts of a test sent their header blocks, across threads.
std::atomic<int> headersSent{0};

HseBool support(HseConnId c, uint32_t request, void* buffer, uint32_t*, void*) {
    if (request != HSE_REQ_SEND_RESPONSE_HEADER) return 0;
    auto* info = static_cast<HseSendHeaderInfo*>(buffer);
    hostOf(c)->headers.emplace_back(info->header, info->headerLength);
    hostOf(c)->headerSentAs = ++headersSent;
    return 1;
}
}  // namespace

ExtensionControlBlock* FakeHost::control() {
    size_t first = std::min(firstChunk, body.size());
    readPos = first;
    if (!contentType.empty()) variables["CONTENT_TYPE"] = contentType;
    ecb = ExtensionControlBlock{};
    ecb.size = sizeof ecb;
    ecb.connId = this;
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
