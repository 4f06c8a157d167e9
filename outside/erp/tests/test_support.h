#pragma once
// Shared pieces of the ERP stand-in's tests: temporary server databases and
// data loading from inline text.
#include <memory>
#include <string>

#include "database.h"

namespace quellon::erp::test {

// A folder under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A small schema with one field of every type, a FlowFilter and flow fields.
extern const char* const kSampleSchema;

// A server database "<dir>/<name>.db" with company "Main", user USER/Secret and
// the given schema; QUELLON_ERP_DIR points at the folder while it lives.
class TestServer {
public:
    explicit TestServer(const std::string& schemaText, const std::string& name = "test");
    static std::unique_ptr<TestServer> withErpSchema(const std::string& name = "test");

    Database& db() { return *db_; }
    int64_t company() const { return company_; }
    const std::string& name() const { return name_; }
    const std::string& dir() const { return dir_.path(); }
    // Loads rows given as a data file text (header of field numbers, then rows).
    void load(int32_t table, const std::string& tsv);
    // Closes this process's connection, e.g. before fork.
    void close() { db_.reset(); }

private:
    TempDir dir_;
    std::string name_;
    std::unique_ptr<Database> db_;
    int64_t company_ = 0;
};

std::string readFile(const std::string& path);

// Runs the tests matching the filter in a new process of this test program with
// an extra environment variable (for settings that a process reads once), and
// answers its exit status.
int runSelf(const std::string& gtestFilter, const std::string& name, const std::string& value);

}  // namespace quellon::erp::test
