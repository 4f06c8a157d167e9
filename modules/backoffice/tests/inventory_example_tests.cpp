// The qapsh example that drives QLTellmar.Inventory over the demo company,
// run as a process in a folder of its own.
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "modules/backoffice/tests/backoffice_environment.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

TEST(InventoryExample, PrintsItsExpectedOutputAndLogsItsFailures) {
    std::string tmpl = (fs::temp_directory_path() / "inventory-example-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    BackofficeEnvironment::buildDemoCompany(dir);
    const fs::path examples = QUELLON_QAPSH_EXAMPLES;
    // The locale is pinned, as the texts of numbers depend on it.
    const std::string cmd = "cd " + quoted(dir) + " && env -u QUELLON_LOCALE -u QUELLON_CFRONT_LIBRARY HOME=" +
                            quoted(dir) + " QUELLON_ERP_DIR=. QUELLON_RUNTIME_DIR=" + quoted(dir / "run") +
                            " QUELLON_REGISTRY=" + quoted(std::string(QUELLON_BUILD_DIR) + "/quellon.reg") + " " +
                            quoted(QUELLON_QAPSH) + " " + quoted(examples / "inventory.qsh") + " >out 2>err";
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << readFile(dir / "err");
    EXPECT_EQ(readFile(dir / "out"), readFile(examples / "inventory.expected"));
    const std::string log = readFile(dir / ".local/share/quellon/logs/Inventory.log");
    EXPECT_THAT(log, HasSubstr("QLTellmar.Inventory.SelectKeySet.ItemData\t0\tUnknown command 'ItemData'"));
    EXPECT_THAT(log, HasSubstr("QLTellmar.Inventory.SelectResultSet.ItemInventoryData\t0\tParameter 'Fields' cannot "
                               "be empty"));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
