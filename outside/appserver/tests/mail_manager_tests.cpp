// An application with the mail manager among its global objects: the start
// mail comes when the application is loaded, the stop mail when it stops.
#include <gtest/gtest.h>

#include "outside/appserver/init_file.h"
#include "outside/appserver/server_application.h"
#include "services/mail/tests/loopback_smtp.h"
#include "services/mail/tests/process_support.h"

namespace {

using namespace quellon::mail::test;

TEST(ApplicationWithMailManager, SendsTheStartMailWhenLoadedAndTheStopMailAtItsStop) {
    TempDir dir;
    // A fatal assertion inside a helper only returns from that helper; the macro stops the test
    // here too.
    ASSERT_NO_FATAL_FAILURE(useOwnRegistry(dir.path()));
    LoopbackSmtp server(dir.path() / "server");
    ASSERT_NO_FATAL_FAILURE(server.start());
    // The port comes from the server already started, so this text can't be built earlier. The
    // SMTP keys stand before [Objects], outside the block.
    std::string ini = "SMTP_Host=127.0.0.1\nSMTP_Port=" + std::to_string(server.port()) +
                      "\nSMTP_RefreshDelay=1\nSMTP_AdministratorAddress=admin@example.org\n"
                      "SMTP_ToStartAppSend=1\nSMTP_ToStartAppSendAddress=ops@example.org\nSMTP_ToStartAppSendText=Up\n"
                      "SMTP_ToStopAppSend=1\nSMTP_ToStopAppSendAddress=ops@example.org\nSMTP_ToStopAppSendText=Down\n"
                      "[Objects]\nbegin\nname=Mail;\nclass=QAPSMM.QApSMTPManager;\nparam1=" +
                      (dir.path() / "q").string() + ";\nparam2=" + (dir.path() / "out").string() + ";\nend\n";
    auto app = quellon::make<ServerApplication>("Shop", parseInitFile(ini, "shop.ini"));
    app->load();
    ASSERT_TRUE(app->loaded()) << app->lastError();
    // Loading may return before the mail has arrived, hence the wait.
    ASSERT_TRUE(server.awaitMails(1));
    EXPECT_NE(server.mails()[0].find("Subject: Start aplikace: Mail at "), std::string::npos) << server.mails()[0];
    app->shutDown();
    // No wait here: the stop mail must have been delivered by the time shutDown returns. Exactly
    // two also shows that the start mail was not repeated.
    ASSERT_EQ(server.mails().size(), 2u);
    EXPECT_NE(server.mails()[1].find("Subject: Stop aplikace: Mail at "), std::string::npos) << server.mails()[1];
    // The empty line ends the mail's headers, so this finds Down as the start of the body.
    EXPECT_NE(server.mails()[1].find("\r\n\r\nDown\r\n"), std::string::npos);
    leaveOwnRegistry();
}

}  // namespace
