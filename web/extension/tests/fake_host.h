#pragma once
// A web host in a test: one request's control block over plain fields, and
// everything the extension sends, kept for checks.
#include <filesystem>
#include <map>
#include <string>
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

    ExtensionControlBlock* control();
};

