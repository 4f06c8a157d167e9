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

TEST(InventoryExample, PrintsItsExpectedOutputAndLogsItsFailures) {
    std::string tmpl = (fs::temp_directory_path() / "inventory-example-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    BackofficeEnvironment::buildDemoCompany(dir);
    const fs::path examples = QUELLON_QAPSH_EXAMPLES;
    // The locale is pinned, as the texts of numbers depend on it; the paths hold no quotes.
    const std::string d = "\"" + dir.string() + "\"";
    const std::string cmd = "cd " + d + " && env -u QUELLON_LOCALE -u QUELLON_CFRONT_LIBRARY HOME=" + d +
                            " QUELLON_ERP_DIR=. QUELLON_RUNTIME_DIR=" + d + "/run QUELLON_REGISTRY=\"" QUELLON_BUILD_DIR
                            "/quellon.reg\" \"" QUELLON_QAPSH "\" \"" + (examples / "inventory.qsh").string() +
                            "\" >out 2>err";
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
