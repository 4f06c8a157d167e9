#pragma once
// What the connector's tests share: a log manager that records its lines, a
// private copy of the demo ERP server per test, and a connector set up on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "erp/connector/cfgateway.h"
#include "platform/automation/classinfo.h"
#include "platform/automation/convert.h"

namespace quellon::cfgate::test {

namespace fs = std::filesystem;

struct LogLine {
    int level = 0;
    std::string source;
    int code = 0;
    std::string text;
};

// Stands in for the application's log manager; answers WriteLogLine under dispatch id 2 only,
// from any thread: a connector in a process of its own writes on whichever serves its call.
class TestLog final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void WriteLogLine(int16_t level, const std::string& source, int16_t code, const std::string& text);

    std::vector<LogLine> lines() const;
    void clear();
    // Whether a line with this level and text (and source, when given) was written.
    bool has(int level, const std::string& text, const std::string& source = {}) const;
    // Texts of the lines, in order, for failure messages.
    std::string dump() const;

private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

// A folder of its own, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The demo ERP server, built once per test program and copied for each test.
const fs::path& demoTemplate();

// Automation values the way modules pass them.
Variant fieldList(const std::vector<int32_t>& fields);
Variant filterArray(const std::vector<std::pair<int32_t, std::string>>& filters);
Variant fieldValues(const std::vector<std::pair<int32_t, Variant>>& values);
Variant valueVector(const std::vector<Variant>& values);
Variant valueMatrix(const std::vector<std::vector<Variant>>& rows);
Variant textArray(const std::vector<std::string>& texts);

// The init values of the demo application, with changes: "name=value"
// replaces that name, "-name" drops it.
std::vector<std::string> demoInitValues(const std::vector<std::string>& changes = {});

// A connector on a private copy of the demo server, with a recording log manager.
class GatewayTest : public ::testing::Test {
protected:
    GatewayTest();
    ~GatewayTest() override;

    // Init with the demo values (changed as demoInitValues says); answers IsInitialized.
    bool init(const std::vector<std::string>& changes = {});
    Ref<CCFGateway> gateway;
    Ref<TestLog> log;
    TempDir dir;
};

}  // namespace quellon::cfgate::test
