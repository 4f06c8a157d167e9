// The mail manager against a real SMTP server on loopback.
#include <gtest/gtest.h>

#include <chrono>

#include "services/mail/smtp_manager.h"
#include "services/mail/tests/loopback_smtp.h"

namespace quellon::mail {
namespace {

using namespace test;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each call of start makes a new manager over the same queue folder, so a mail left by one manager
// is taken up by the next. The log and the server's folder are shared by the managers of a test
// too: their counts add up from one to the next.
class Loopback : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(server.start()); }

    bool start(std::vector<std::string> extra = {}) {
        std::vector<std::string> values = {"SMTP_Host=127.0.0.1",
                                           "SMTP_Port=" + std::to_string(server.port()),
                                           "SMTP_TimeOut=2",
                                           "SMTP_RefreshDelay=1",
                                           "SMTP_ReportLevel=1",
                                           "SMTP_DetailLog=1",
                                           "SMTP_AbortRetryTime=1",
                                           "SMTP_AdministratorName=Shop Admin",
                                           "SMTP_AdministratorAddress=admin@example.org"};
        // The test's own values go in front of the common ones, so a name given twice, such as
        // SMTP_TimeOut in the stalled send test, stands first with the test's value.
        values.insert(values.begin(), extra.begin(), extra.end());
        smm = make<TQApSMTPManager>();
        EXPECT_TRUE(smm->SetInitValues(texts(values)));
        return smm->Init("Shop|" + queue().string() + ";" + (dir.path() / "out").string(), Ref<Object>(log));
    }
    bool send(Ref<THTable> t) { return smm->SendMail(Ref<Object>(t)); }
    fs::path queue() const { return dir.path() / "q"; }
    std::string mailLog() const { return readFile(queue() / "Log" / "MailManager.log"); }

    // The order matters: the server's folder lies inside dir, so dir is built first and removed
    // last. The test's reference to the manager is dropped first, while log and server still
    // exist.
    TempDir dir;
    LoopbackSmtp server{dir.path() / "server"};
    Ref<RecordingLog> log = make<RecordingLog>();
    Ref<TQApSMTPManager> smm;
};

TEST_F(Loopback, HeadersBodyCopiesAndTheMailLog) {
    ASSERT_TRUE(start({"SMTP_PermanentConnect=1"}));
    // In SMTP a line with a single dot ends the mail, and a dot at the start of a line has to be
    // doubled on the way. The body check below expects both lines back unchanged.
    auto t = mailTable("Objednávka č. 42", texts({"to@example.org"}), "Dear customer,\r\n.hidden\r\n..\r\nBye");
    // The padded address must come out trimmed, as the exact Cc line below shows, and the blank
    // entry must not become a recipient.
    t->add("SMTP_ToCarbonCopy", texts({" cc@example.org ", "  "}));
    t->add("SMTP_ToBlindCarbonCopy", texts({"bcc@example.org"}));
    ASSERT_TRUE(send(t));
    ASSERT_TRUE(server.awaitMails(1)) << log->dump();
    std::string m = server.mails()[0];
    // The recorded address may stand with or without angle brackets; either form passes, here and
    // for the recipients.
    EXPECT_TRUE(has(m, "X-Env-From: <admin@example.org>") || has(m, "X-Env-From: admin@example.org")) << m;
    for (const char* r : {"to@example.org", "cc@example.org", "bcc@example.org"})
        EXPECT_TRUE(has(m, std::string("X-Env-Rcpt: ") + r) || has(m, std::string("X-Env-Rcpt: <") + r + ">")) << r << m;
    EXPECT_TRUE(has(m, "From: \"Shop Admin\" <admin@example.org>\r\n")) << m;
    EXPECT_TRUE(has(m, "To: to@example.org\r\n"));
    EXPECT_TRUE(has(m, "Cc: cc@example.org\r\n"));
    EXPECT_FALSE(has(m, "Bcc"));
    EXPECT_FALSE(has(m, "bcc@example.org\r\n\r\n"));
    // The subject has letters outside ASCII, so the header carries it as a Base64 encoded word,
    // while the mail log below shows it in plain UTF-8.
    EXPECT_TRUE(has(m, "Subject: =?UTF-8?B?")) << m;
    EXPECT_TRUE(has(m, "X-Mailer: Quellon - Shop\r\n"));
    EXPECT_TRUE(has(m, "\r\nDate: ")) << m;
    EXPECT_TRUE(has(m, "\r\n\r\nDear customer,\r\n.hidden\r\n..\r\nBye\r\n")) << m;

    ASSERT_TRUE(log->await(LogInfo, "was sent to recipients [to@example.org] successfully."));
    // The first connection of a permanent connection is not logged as a reconnect.
    EXPECT_EQ(log->count(LogInfo, "Attempting to reconnect"), 0) << log->dump();
    std::string ml = mailLog();
    EXPECT_TRUE(has(ml, "]   OnExecute:  Sending the message [Subject: Objednávka č. 42].")) << ml;
    EXPECT_EQ(log->count(LogInfo, "The connection to the mail server [Host:127.0.0.1, Port:"), 1) << log->dump();
    EXPECT_TRUE(has(ml, "OnPacketSent:  ")) << ml;
    EXPECT_TRUE(has(ml, "OnStatus:  250")) << ml;
    EXPECT_TRUE(has(ml, "OnSuccess:  Message [Objednávka č. 42] was sent to recipients [to@example.org] successfully."));
    smm->Quit();
    EXPECT_EQ(filesIn(queue(), ".tmf"), 0u);
}

TEST_F(Loopback, AttachmentsInMimeAndUuFormAndOnlyTheManagersCopiesGo) {
    test::writeFile(dir.path() / "report.csv", "a;b\r\n1;2\r\n");
    for (const char* encoding : {"MIME", "uuCode"}) {
        ASSERT_TRUE(start({std::string("SMTP_EncodeType=") + encoding}));
        // The bounds are inclusive: rows 0 to 1 and columns 0 to 2. A row holds the kind, then the
        // path or file name, then the content, which the file row leaves empty.
        SafeArray rows = SafeArray::matrix(0, 1, 0, 2);
        // The kinds and the encoding names are spelled in mixed case on purpose of the check:
        // asFile, ASCONTENT and uuCode must all be understood.
        rows.at(0, 0) = "asFile";
        rows.at(0, 1) = (dir.path() / "report.csv").string();
        rows.at(1, 0) = "ASCONTENT";
        rows.at(1, 1) = "note.txt";
        rows.at(1, 2) = "content line";
        auto t = mailTable(std::string("With ") + encoding, texts({"to@example.org"}));
        t->add("SMTP_Attachments", Variant(rows));
        ASSERT_TRUE(send(t));
        // The server's folder keeps the mail of the first pass, so the MIME pass waits for one
        // mail and the uuCode pass for two.
        ASSERT_TRUE(server.awaitMails(encoding[0] == 'M' ? 1 : 2)) << log->dump();
        smm->Quit();
    }
    ASSERT_TRUE(server.awaitMails(2)) << log->dump();
    auto mails = server.mails();
    // Told apart by subject, so the checks do not depend on the order of the recorded files.
    std::string mime = has(mails[0], "With MIME") ? mails[0] : mails[1];
    std::string uu = has(mails[0], "With MIME") ? mails[1] : mails[0];
    EXPECT_TRUE(has(mime, "filename=\"report.csv\"\r\n\r\n" + smtp::base64("a;b\r\n1;2\r\n", true))) << mime;
    // The content was given without a line end; the attachment carries one, so "content line"
    // becomes "content line\r\n" before encoding.
    EXPECT_TRUE(has(mime, "filename=\"note.txt\"\r\n\r\n" + smtp::base64("content line\r\n", true))) << mime;
    EXPECT_TRUE(has(uu, smtp::uuencode("report.csv", "a;b\r\n1;2\r\n"))) << uu;
    EXPECT_TRUE(has(uu, "begin 644 note.txt\r\n")) << uu;
    EXPECT_TRUE(fs::exists(dir.path() / "report.csv"));
    // The manager's own copies are gone after sending, from both folders, while the user's
    // report.csv checked above stays.
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
    EXPECT_TRUE(fs::is_empty(queue() / "Attachments"));
    EXPECT_TRUE(has(mailLog(), "OnEncodeStart:  Starting encode file ["));
}

TEST_F(Loopback, ARefusedRecipientOrUserIdFailsTheAttemptAndIsNamed) {
    ASSERT_TRUE(start({"SMTP_PermanentConnect=1"}));
    ASSERT_TRUE(send(mailTable("Refused", texts({"good@example.org", "refuse@example.org"}))));
    ASSERT_TRUE(log->await(LogWarning, "Recipient [refuse@example.org] was not found!")) << log->dump();
    EXPECT_TRUE(log->await(LogWarning, "Failure of sending the mail!"));
    smm->Quit();
    EXPECT_EQ(filesIn(queue(), ".tmf"), 1u);  // kept for its next attempt

    // The next manager reads the same folder and would take up the Refused mail as well, so it is
    // removed first.
    for (const auto& e : fs::directory_iterator(queue()))
        if (e.path().extension() == ".tmf") fs::remove(e.path());

    // A user id the server does not confirm: no mail goes, the attempts fail.
    ASSERT_TRUE(start({"SMTP_VerifyUserID=1", "SMTP_UserID=unknown@example.org"}));
    ASSERT_TRUE(send(mailTable("Verified", texts({"good@example.org"}))));
    // Waits for the message a second time: the mail is tried again, so the first attempt did not
    // deliver it.
    ASSERT_TRUE(log->await(LogInfo, "Sending the message [Subject: Verified].", 2)) << log->dump();
    smm->Quit();
    EXPECT_TRUE(server.mails().empty());
    // Confirmed: the mail kept in the queue folder goes.
    ASSERT_TRUE(start({"SMTP_VerifyUserID=1", "SMTP_UserID=known@example.org"}));
    ASSERT_TRUE(server.awaitMails(1)) << log->dump();
    EXPECT_TRUE(has(server.mails()[0], "Subject: Verified"));
    smm->Quit();
    EXPECT_EQ(server.mails().size(), 1u);
}

TEST_F(Loopback, WithoutPermanentConnectEachMailHasItsOwnConnection) {
    ASSERT_TRUE(start({"SMTP_PermanentConnect=0"}));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(send(mailTable("Mail " + std::to_string(i), texts({"to@example.org"}))));
    ASSERT_TRUE(server.awaitMails(3)) << log->dump();
    // The last disconnect can be logged after the server has recorded the mail, so the test waits
    // for all three before it counts.
    ASSERT_TRUE(log->await(LogInfo, "was disconnected at", 3)) << log->dump();
    EXPECT_EQ(log->count(LogInfo, "Attempting to reconnect to the mail server..."), 3);
    smm->Quit();

    ASSERT_TRUE(start({"SMTP_PermanentConnect=1"}));
    for (int i = 3; i < 6; ++i) ASSERT_TRUE(send(mailTable("Mail " + std::to_string(i), texts({"to@example.org"}))));
    ASSERT_TRUE(server.awaitMails(6)) << log->dump();
    smm->Quit();
    // The log still holds the three lines of the first manager; an unchanged count means that the
    // second one did not reconnect between its mails.
    EXPECT_EQ(log->count(LogInfo, "Attempting to reconnect to the mail server..."), 3);
    // Three connections for the first three mails, plus one shared by the last three, makes four.
    EXPECT_EQ(log->count(LogInfo, "was established at"), 4) << log->dump();
}

TEST_F(Loopback, MailsWaitWhileTheServerIsDownAndGoWhenItIsBack) {
    // SetUp has already started the server. Its port number stays the same while it is down, so
    // the settings given to the manager still fit when it comes back.
    server.stop();
    ASSERT_TRUE(start({"SMTP_PermanentConnect=1"}));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(send(mailTable("Waiting " + std::to_string(i), texts({"to@example.org"}))));
    // Once a second reconnect is logged, an attempt has failed; all five mails must still be in
    // the queue.
    ASSERT_TRUE(log->await(LogInfo, "Attempting to reconnect to the mail server...", 2)) << log->dump();
    EXPECT_EQ(filesIn(queue(), ".tmf"), 5u);
    server.start();
    ASSERT_TRUE(server.awaitMails(5)) << log->dump();
    smm->Quit();
    // awaitMails is content with more than five, so this exact count, taken after Quit, is what
    // finds a mail sent twice.
    EXPECT_EQ(server.mails().size(), 5u);
    EXPECT_EQ(filesIn(queue(), ".tmf"), 0u);
    // A server that cannot be reached must not count against the mails: none may end up in Failed.
    EXPECT_FALSE(fs::exists(queue() / "Failed"));
}

TEST_F(Loopback, StartAndStopMails) {
    ASSERT_TRUE(start({"SMTP_ToStartAppSend=1", "SMTP_ToStartAppSendAddress=ops@example.org",
                       "SMTP_ToStartAppSendText=Started\nfine", "SMTP_ToStopAppSend=1",
                       "SMTP_ToStopAppSendAddress=ops@example.org\nboss@example.org", "SMTP_ToStopAppSendText=Stopped"}));
    ASSERT_TRUE(server.awaitMails(1)) << log->dump();
    EXPECT_TRUE(has(server.mails()[0], "Subject: Start aplikace: Shop at ")) << server.mails()[0];
    // The setting's single \n has to reach the mail as \r\n.
    EXPECT_TRUE(has(server.mails()[0], "\r\n\r\nStarted\r\nfine\r\n"));
    smm->Quit();  // the stop mail has gone before Quit answers
    // No waiting here, since Quit itself must not return before the mail is out. The assertion
    // also guards the index 1 below.
    ASSERT_EQ(server.mails().size(), 2u);
    std::string stop = server.mails()[1];
    EXPECT_TRUE(has(stop, "Subject: Stop aplikace: Shop at ")) << stop;
    // Two addresses divided by \n in the setting become one To header, folded after the comma: the
    // second line begins with a space.
    EXPECT_TRUE(has(stop, "To: ops@example.org,\r\n boss@example.org\r\n")) << stop;
    EXPECT_FALSE(has(stop, "multipart"));
}

TEST_F(Loopback, QuitCutsAStalledSendAndKeepsTheMail) {
    ASSERT_TRUE(start({"SMTP_PermanentConnect=1", "SMTP_TimeOut=3", "SMTP_AbortRetryTime=600"}));
    ASSERT_TRUE(send(mailTable("Stalled", texts({"to@example.org"}), "stall-here")));
    // Quit has to meet a send under way, not a mail still waiting in the queue, so the test first
    // waits for this line.
    ASSERT_TRUE(log->await(LogInfo, "Sending the message [Subject: Stalled]."));
    auto begin = std::chrono::steady_clock::now();
    smm->Quit();
    auto took = std::chrono::steady_clock::now() - begin;
    // The limit leaves room for the timeout of 3, but not for a wait of the retry time of 600.
    EXPECT_LT(took, std::chrono::seconds(8)) << log->dump();
    EXPECT_EQ(filesIn(queue(), ".tmf"), 1u);
    EXPECT_TRUE(server.mails().empty());
}

// A server that is no SMTP server: it answers garbage, hangs up, or says nothing.
class RawServer {
public:
    // Garbage writes junk and keeps the connection open, Drop closes it at once, Silent keeps it
    // open and writes nothing.
    enum Mode { Garbage, Drop, Silent };
    explicit RawServer(Mode mode) : mode_(mode) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays 0, so the system picks a free one at bind; getsockname then reads back
        // which it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 16);
        // Started last, because serve uses the listening socket and the mode from its first step.
        thread_ = std::thread([this] { serve(); });
    }
    // The shutdown wakes the blocked accept, whose failure ends serve. Only after the join may
    // clients_ be walked, since the thread appends to it until then.
    ~RawServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        for (int c : clients_) ::close(c);
    }
    int port() const { return port_; }

private:
    void serve() {
        for (;;) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            if (mode_ == Garbage) {
                // Neither line is a usable SMTP reply: the first has no code, and 999 lies outside
                // the reply classes. The size less one leaves out the closing zero byte.
                const char junk[] = "\x01\x02 hello there\r\n999 what\r\n";
                (void)!::write(c, junk, sizeof junk - 1);
            }
            // The other modes keep the socket, so the client meets an open connection and not a
            // hang-up; the destructor closes it.
            if (mode_ == Drop) ::close(c);
            else clients_.push_back(c);
        }
    }
    Mode mode_;
    int fd_ = -1, port_ = 0;
    std::vector<int> clients_;
    std::thread thread_;
};

TEST(LoopbackBadServers, GarbageHangUpsAndSilenceLeaveTheMailQueued) {
    for (auto mode : {RawServer::Garbage, RawServer::Drop, RawServer::Silent}) {
        TempDir dir;
        RawServer raw(mode);
        Ref<RecordingLog> log = make<RecordingLog>();
        auto smm = make<TQApSMTPManager>();
        ASSERT_TRUE(smm->SetInitValues(texts({"SMTP_Host=127.0.0.1", "SMTP_Port=" + std::to_string(raw.port()),
                                              "SMTP_TimeOut=1", "SMTP_RefreshDelay=1", "SMTP_PermanentConnect=1",
                                              "SMTP_AdministratorAddress=admin@example.org"})));
        ASSERT_TRUE(smm->Init("Shop|" + (dir.path() / "q").string() + ";" + (dir.path() / "out").string(), Ref<Object>(log)));
        ASSERT_TRUE(smm->SendMail(Ref<Object>(mailTable("Queued", texts({"to@example.org"})))));
        // With a permanent connection this line follows only a failed one, so by now the bad
        // server has been met.
        EXPECT_TRUE(log->await(LogInfo, "Attempting to reconnect to the mail server...", 1)) << log->dump();
        auto begin = std::chrono::steady_clock::now();
        smm->Quit();
        // Quit must not hang on any of the servers, not even the silent one. A failure prints the
        // mode as its number: 0 for Garbage, 1 for Drop, 2 for Silent.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << mode;
        EXPECT_GE(log->count(LogWarning, "Abort connecting to the mail server."), 1) << log->dump();
        EXPECT_EQ(filesIn(dir.path() / "q", ".tmf"), 1u) << mode;
    }
}

}  // namespace
}  // namespace quellon::mail
