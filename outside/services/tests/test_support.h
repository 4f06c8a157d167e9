#pragma once
// Shared fixtures of the service tests: a private folder standing in for the
// machine's drives, a clock the test moves, and the calls the application
// server makes to set a service object up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/automation/classinfo.h"
#include "platform/os/clock.h"

namespace services_test {

namespace fs = std::filesystem;
using quellon::Variant;

class FakeClock {
public:
    explicit FakeClock(quellon::os::Clock::time_point start = quellon::os::Clock::now()) : ns_(nanos(start)) {
        quellon::os::setClock([this] { return quellon::os::Clock::time_point(quellon::os::Clock::duration(ns_.load())); });
    }
    ~FakeClock() { quellon::os::setClock({}); }
    void advance(std::chrono::milliseconds d) { ns_ += std::chrono::duration_cast<quellon::os::Clock::duration>(d).count(); }

    // 2024-05-06 14:03:22.250 local time.
    static quellon::os::Clock::time_point knownLocalTime() {
        std::tm tm{};
        tm.tm_year = 124, tm.tm_mon = 4, tm.tm_mday = 6, tm.tm_hour = 14, tm.tm_min = 3, tm.tm_sec = 22, tm.tm_isdst = -1;
        return quellon::os::Clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(250);
    }

private:
    static int64_t nanos(quellon::os::Clock::time_point t) { return t.time_since_epoch().count(); }
    std::atomic<int64_t> ns_;
};

// A folder of its own for each test; data paths "C:\App\..." land in it.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "services-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        setenv("QUELLON_DRIVE_ROOT", (root / "drives").c_str(), 1);
        app = root / "drives" / "c" / "App";
        fs::create_directories(app);
    }
    void TearDown() override {
        unsetenv("QUELLON_DRIVE_ROOT");
        fs::remove_all(root);
    }

    // SetInitValues and Init by name, as the application server calls them.
    static void setUp(quellon::Object& o, const std::vector<std::string>& values, const std::string& initText,
                      bool expectOk = true) {
        std::vector<Variant> v(values.begin(), values.end());
        Variant ok;
        o.call("SetInitValues", {quellon::SafeArray::of(v), Variant::byRef(ok)});
        ASSERT_EQ(ok, Variant(true));
        o.call("Init", {initText, Variant(), Variant::byRef(ok)});
        ASSERT_EQ(ok, Variant(expectOk)) << initText;
    }

    fs::path root, app;
};

inline void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Replaces a file in one step, so concurrent readers see the old or the new whole.
inline void replaceFile(const fs::path& p, const std::string& content) {
    fs::path tmp = p;
    tmp += ".tmp";
    writeFile(tmp, content);
    fs::rename(tmp, p);
}

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> readLines(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace services_test
