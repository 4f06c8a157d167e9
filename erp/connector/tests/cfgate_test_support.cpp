/*
 * Gives each connector test its own folder with a copy of a demo database, a gateway and a log
 * that keeps its lines in memory. The database is built by an external tool on first use and then
 * copied, so tests do not see each other's writes. The fixture points the connector at the copy
 * through environment variables, which must be set before init calls Init. The array helpers build
 * the arguments and the expected results that tests compare with.
 */
#include "erp/connector/tests/cfgate_test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace quellon::cfgate::test {

const ClassInfo& TestLog::staticClassInfo() {
    static const ClassInfo info =
        ClassInfo::of<TestLog>("", "", "TestLog").method("WriteLogLine", 2, &TestLog::WriteLogLine).notCreatable();
    return info;
}

void TestLog::WriteLogLine(int16_t level, const std::string& source, int16_t code, const std::string& text) {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, source, code, text});
}

std::vector<LogLine> TestLog::lines() const {
    // Answers a copy made under the lock, so callers walk it while other threads go on writing.
    std::lock_guard lock(mutex_);
    return lines_;
}

void TestLog::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

bool TestLog::has(int level, const std::string& text, const std::string& source) const {
    // Goes through lines() without holding the mutex itself: std::mutex is not recursive, and
    // locking it twice on one thread would hang or worse.
    for (const LogLine& l : lines())
        if (l.level == level && l.text == text && (source.empty() || l.source == source)) return true;
    return false;
}

std::string TestLog::dump() const {
    std::ostringstream out;
    for (const LogLine& l : lines()) out << l.level << " " << l.source << ": " << l.text << "\n";
    return out.str();
}

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, so it needs a writable string, which afterwards holds
    // the real folder name.
    std::string tmpl = (fs::temp_directory_path() / "cfgate-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, as an exception leaving a
    // destructor would end the program.
    fs::remove_all(path_, ec);
}

const fs::path& demoTemplate() {
    // Runs once, on the first call; if it throws, the static stays uninitialised and the next call
    // tries the build again.
    static TempDir* dir = [] {
        auto* d = new TempDir;  // lives as long as the program
        std::string cmd = std::string(CFGATE_ERP_TOOL) + " build " + CFGATE_DEMO_MANIFEST + " " +
                          (d->path() / "demo.db").string() + " > /dev/null";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot build the demo server: " + cmd);
        return d;
    }();
    static const fs::path file = dir->path() / "demo.db";
    return file;
}

Variant fieldList(const std::vector<int32_t>& fields) {
    std::vector<Variant> v(fields.begin(), fields.end());
    return SafeArray::of(std::move(v));
}

Variant filterArray(const std::vector<std::pair<int32_t, std::string>>& filters) {
    std::vector<Variant> v;
    for (const auto& [field, expression] : filters) v.push_back(SafeArray::of({Variant(field), Variant(expression)}));
    return SafeArray::of(std::move(v));
}

Variant fieldValues(const std::vector<std::pair<int32_t, Variant>>& values) {
    int32_t n = static_cast<int32_t>(values.size());
    // Row 0 holds the field numbers and row 1 their values: {{1, "A"}, {2, "B"}} becomes 1, 2
    // above "A", "B".
    SafeArray m = SafeArray::matrix(0, 1, 0, n - 1);
    for (int32_t i = 0; i < n; ++i) {
        m.at(0, i) = values[static_cast<size_t>(i)].first;
        m.at(1, i) = values[static_cast<size_t>(i)].second;
    }
    return m;
}

Variant valueVector(const std::vector<Variant>& values) { return SafeArray::of(values); }

Variant valueMatrix(const std::vector<std::vector<Variant>>& rows) {
    int32_t cols = rows.empty() ? 0 : static_cast<int32_t>(rows[0].size());
    // Bounds are inclusive, so no rows give an upper bound of -1. The first row sets the width,
    // and no later row may be longer.
    SafeArray m = SafeArray::matrix(0, static_cast<int32_t>(rows.size()) - 1, 0, cols - 1);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) m.at(static_cast<int32_t>(r), static_cast<int32_t>(c)) = rows[r][c];
    return m;
}

Variant textArray(const std::vector<std::string>& texts) {
    std::vector<Variant> v(texts.begin(), texts.end());
    return SafeArray::of(std::move(v));
}

std::vector<std::string> demoInitValues(const std::vector<std::string>& changes) {
    std::vector<std::string> values{"server=demo",   "network=tcp",          "user=QUELLON",
                                    "password=demo", "company=Demo Company", "webusers=50000"};
    auto nameOf = [](const std::string& s) { return s.substr(0, s.find('=')); };
    for (const std::string& change : changes) {
        std::string name = change[0] == '-' ? change.substr(1) : nameOf(change);
        // The old entry goes in both cases: "company=Other" removes "company=Demo Company" and is
        // appended at the end, while "-network" only removes "network=tcp".
        std::erase_if(values, [&](const std::string& v) { return nameOf(v) == name; });
        if (change[0] != '-') values.push_back(change);
    }
    return values;
}

GatewayTest::GatewayTest() : gateway(make<CCFGateway>()), log(make<TestLog>()) {
    fs::copy_file(demoTemplate(), dir.path() / "demo.db");
    ::setenv("QUELLON_ERP_DIR", dir.path().c_str(), 1);
    ::setenv("QUELLON_CFRONT_LIBRARY", CFGATE_CFRONT_LIBRARY, 1);
}

GatewayTest::~GatewayTest() {
    // Members are destroyed in reverse order of declaration, which would remove dir before
    // gateway; hence the explicit reset.
    gateway.reset();  // ends the ERP session before its database goes
    ::unsetenv("QUELLON_CFRONT_LIBRARY");
    ::unsetenv("QUELLON_CFRONT_VERSION");
}

bool GatewayTest::init(const std::vector<std::string>& changes) {
    // Init is expected to answer 1 even when no session came about; only IsInitialized tells the
    // two apart, so tests of failing values can use this too.
    EXPECT_EQ(gateway->Init(textArray(demoInitValues(changes)), Ref<Object>(log)), 1);
    return gateway->IsInitialized() == 1;
}

}  // namespace quellon::cfgate::test
