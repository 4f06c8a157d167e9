/*
 * Serves the Session interface from memory: tests set properties and rollback directly, run code
 * through the handle functions, and then read messages.
 */
#pragma once
// An installation for tests of custom actions: properties in a map, every
// message kept as "<kind in hex> [0]|[1]|[2]|[3]", boxes answered OK.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/installer/installer.h"

namespace quellon::installer::testing {

class RecordingSession : public Session {
public:
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> properties;
    std::vector<std::string> messages;
    bool rollback = false;

    std::string property(std::string_view name) override {
        auto it = properties.find(name);
        return it == properties.end() ? "" : it->second;
    }
    uint32_t setProperty(std::string_view name, std::string_view value) override {
        properties[std::string(name)] = value;
        return kSuccess;
    }
    std::unique_ptr<View> openView(std::string_view, uint32_t& error) override {
        // No query succeeds here, so code under test that opens a view takes its failure path.
        error = kBadQuerySyntax;
        return nullptr;
    }
    uint32_t doAction(std::string_view) override { return kSuccess; }
    int32_t message(uint32_t kind, const Record& r) override {
        char k[16];
        std::snprintf(k, sizeof k, "%08X", kind);
        // A field the record lacks reads as the empty text, so the line has its three bars even
        // for a record of one field.
        messages.push_back(std::string(k) + " " + r.text(0) + "|" + r.text(1) + "|" + r.text(2) + "|" + r.text(3));
        return kAnswerOk;
    }
    bool mode(uint32_t runMode) override { return runMode == kRunModeRollback && rollback; }
};

}  // namespace quellon::installer::testing
