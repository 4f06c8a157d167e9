// The QAPSMM program: its start without a switch, and a kill -9 with mails
// queued.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>

#include "platform/automation/factory.h"
#include "services/mail/smtp_manager.h"
#include "services/mail/tests/loopback_smtp.h"
#include "services/mail/tests/process_support.h"

namespace quellon::mail {
namespace {

using namespace test;

TEST(Program, RefusesToRunWithoutASwitchOfTheSystem) {
    // No argument, an unknown switch, and a word without its slash: none of them may start the
    // program.
    for (const char* args : {"", " /start", " embedding"}) {
        // The error output is joined to the normal one, so the comparison below covers all that
        // the program prints.
        std::string cmd = std::string(QAPSMM_PROGRAM) + args + " 2>&1";
        FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[256] = {0};
        std::string out;
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        int status = ::pclose(p);
        EXPECT_EQ(out, "This program can be run under Quellon system only.\n") << args;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << args;
    }
}

TEST(Program, AKilledManagerLosesNoMail) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(useOwnRegistry(dir.path()));
    LoopbackSmtp server(dir.path() / "server");  // not started yet: the mail server is down
    std::vector<std::string> values = {"SMTP_Host=127.0.0.1", "SMTP_Port=" + std::to_string(server.port()),
                                       "SMTP_TimeOut=2", "SMTP_RefreshDelay=1", "SMTP_PermanentConnect=1",
                                       "SMTP_AdministratorAddress=admin@example.org"};
    const std::string init = "Shop|" + (dir.path() / "q").string() + ";" + (dir.path() / "out").string();
    {
        // Created by its registered name, so it runs in a process of its own that can be killed
        // without ending the test.
        Ref<Object> smm = createObject("QAPSMM.QApSMTPManager");
        ASSERT_EQ(smm->call("SetInitValues", {texts(values)}), Variant(true));
        ASSERT_EQ(smm->call("Init", {init, Variant()}), Variant(true));
        for (int i = 0; i < 200; ++i) {
            char subject[32];
            std::snprintf(subject, sizeof subject, "Mail %03d", i);
            ASSERT_EQ(smm->call("SendMail", {Ref<Object>(mailTable(subject, texts({"to@example.org"})))}), Variant(true));
        }
        // Exactly one process must match, or the kill could hit the wrong one.
        auto pids = mailManagerProcesses(dir.path());
        ASSERT_EQ(pids.size(), 1u);
        ASSERT_EQ(::kill(*pids.begin(), SIGKILL), 0);
        // Waits up to 100 times 20 ms, about two seconds, for the process to go before its queue
        // folder is counted.
        for (int i = 0; i < 100 && !mailManagerProcesses(dir.path()).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Releasing an object whose process is dead may throw; that is expected here and must not
        // fail the test.
        try {
            smm.reset();
        } catch (...) {
        }
    }
    EXPECT_EQ(filesIn(dir.path() / "q", ".tmf"), 200u);

    server.start();
    // This manager runs inside the test and is given no mail of its own, so whatever it sends
    // comes from the files of the killed one.
    Ref<TQApSMTPManager> next = make<TQApSMTPManager>();
    ASSERT_TRUE(next->SetInitValues(texts(values)));
    ASSERT_TRUE(next->Init(init, Variant()));
    EXPECT_TRUE(server.awaitMails(200, 60));
    next->Quit();
    std::map<std::string, int> seen;
    for (const auto& m : server.mails()) {
        size_t at = m.find("Subject: ");
        ASSERT_NE(at, std::string::npos);
        // "Subject: " has 9 characters, and a subject such as "Mail 007" has 8 thanks to the
        // three-digit number.
        ++seen[m.substr(at + 9, 8)];
    }
    // 200 different subjects mean none was lost, and a count of 1 for each means none went twice.
    // The server was down until after the kill, so no mail was half sent at that moment.
    EXPECT_EQ(seen.size(), 200u);
    for (const auto& [subject, n] : seen) EXPECT_EQ(n, 1) << subject;
    EXPECT_EQ(filesIn(dir.path() / "q", ".tmf"), 0u);
    leaveOwnRegistry();
}

}  // namespace
}  // namespace quellon::mail
