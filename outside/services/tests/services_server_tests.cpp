#include <gtest/gtest.h>
#include <stdlib.h>

#include "outside/services/tests/test_support.h"
#include "platform/automation/factory.h"

using namespace services_test;

namespace {

class ServicesServerTest : public ServiceTest {};

// The library loaded at run time through a registry, as the application server loads it.
TEST_F(ServicesServerTest, EveryClassIsCreatedByProgId) {
    setenv("QUELLON_REGISTRY", (root / "r.reg").c_str(), 1);
    std::string cmd = std::string(QUELLON_REGTOOL) + " " + QUELLON_SERVICES;
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    for (const char* progId : {"QAPLGM.QAPLogManager20", "QAPTEM.QAPTemplateManager20", "QAPTXM.QAPTextManager20",
                               "BlobManager.BlobStorage"}) {
        EXPECT_EQ(quellon::createObject(progId)->typeName(), progId);
    }
    // The connection plug-in's spelling of the log manager.
    quellon::Ref<quellon::Object> lm = quellon::createObject("QApLGM.QApLogManager20");
    setUp(*lm, {"QLAppPath=C:\\App"}, "Log|<QLAppPath>\\a.log");
    std::vector<Variant> args{int16_t(2), "Src", int16_t(0), "by id"};
    lm->invoke(2, quellon::Method, args);
    auto lines = readLines(app / "a.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("\tWarning\tSrc\t0\tby id"));
    unsetenv("QUELLON_REGISTRY");
}

}  // namespace
