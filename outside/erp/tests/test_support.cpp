/*
 * Gives tests a throwaway database and a way to rerun themselves in a child process. A TestServer
 * creates its database inside its own TempDir from schema text, adds one company and one user, and
 * publishes the folder through the environment. Rows given inline then pass through the same
 * reader and loader as data files on disk.
 */
#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tsv_data.h"

namespace quellon::erp::test {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/erp-test-XXXXXX";
    char* p = mkdtemp(tmpl);
    if (!p) throw std::runtime_error("mkdtemp failed");
    path_ = p;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

const char* const kSampleSchema = R"(
table 1 "Sample"
  1 "Code" Code10
  2 "Name" Text30
  3 "Amount" Decimal
  4 "Qty" Integer
  5 "Date" Date
  6 "Flag" Boolean
  7 "Kind" Option
  8 "Time" Time
  9 "Picture" BLOB
  10 "Location" Code10
  20 "Location Filter" Code10 flowfilter
  21 "Stock" Decimal flow sum(2.4) where(2=field(1), 3=filter(20))
  22 "Entries" Integer flow count(2) where(2=field(1))
  23 "Has Open" Boolean flow exists(2) where(2=field(1), 5=const(Yes))
  24 "Location Name" Text30 flow lookup(3.2) where(1=field(10))
  key 1
  key 2
  key 4,5
table 2 "Entry"
  1 "Entry No." Integer
  2 "Code" Code10
  3 "Location" Code10
  4 "Quantity" Decimal
  5 "Open" Boolean
  key 1
  key 2,3
table 3 "Place" shared
  1 "Code" Code10
  2 "Name" Text30
  key 1
)";

TestServer::TestServer(const std::string& schemaText, const std::string& name) : name_(name) {
    db_ = Database::create(dir_.path() + "/" + name + ".db", Schema::parse(schemaText));
    company_ = db_->addCompany("Main");
    db_->setUser("USER", "Secret");
    // The variable belongs to the whole process, so a second TestServer redirects it to its own
    // folder.
    setenv("QUELLON_ERP_DIR", dir_.path().c_str(), 1);
}

std::unique_ptr<TestServer> TestServer::withErpSchema(const std::string& name) {
    return std::make_unique<TestServer>(readFile(ERP_SCHEMA_FILE), name);
}

void TestServer::load(int32_t table, const std::string& tsv) {
    std::istringstream in(tsv);
    loadTableData(*db_, company_, readTableData(in, table, "inline"), "inline");
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace quellon::erp::test

namespace quellon::erp::test {

int runSelf(const std::string& gtestFilter, const std::string& name, const std::string& value) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        setenv(name.c_str(), value.c_str(), 1);
        std::string filter = "--gtest_filter=" + gtestFilter;
        // The child becomes a fresh copy of this same binary; "erp_tests" merely fills argv[0].
        // execl returns only on failure, and _exit then skips the exit handlers and stdio buffers
        // copied from the parent.
        execl("/proc/self/exe", "erp_tests", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status and gives -1, the same answer as a failed
    // fork.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quellon::erp::test
