#pragma once
// A web host in a test: one request's control block over plain fields, and
// everything the extension sends, kept for checks.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/webhost/extension_api.h"
#include "platform/rpc/tests/private_runtime_dir.h"

struct FakeHost {
    std::string method = "GET", query, pathInfo, contentType;
    std::string body;
    size_t firstChunk = 1000000;   // body bytes handed over with the control block
    std::map<std::string, std::string> variables;
    std::vector<std::string> headers;  // header blocks sent
    std::vector<size_t> writes;        // sizes of the body writes
    std::string sent;                  // the body bytes written
    int headerSentAs = 0;              // the place of its last header block among every host's, from 1
    size_t readPos = 0;
    ExtensionControlBlock ecb{};
    std::atomic<bool> connected{true};  // what it says of its client (HSE_REQ_IS_CONNECTED)

    FakeHost() = default;
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;
    // Waits for the threads it lent the request. A request that the extension kept must be done first.
    ~FakeHost();

    ExtensionControlBlock* control();
    // The request through the extension, and, when the extension kept it, until it said that it is done:
    // what HttpExtensionProc answered or the extension said at its end; 0 when it said nothing in a minute.
    uint32_t serve();
    // Until the extension says that the request it kept is done (a minute at most): how it ended, nullopt
    // when it did not.
    std::optional<uint32_t> awaitDone();

    // For the extension's calls from any thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<uint32_t> done;       // said done with the request, and its status
    std::vector<std::thread> workers;   // where it resumed the request
};

