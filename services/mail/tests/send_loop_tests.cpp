// The send loop on a fake SMTP client and a fake clock, the service object's
// members, and the init values' warnings.
#include <gtest/gtest.h>

#include "platform/os/clock.h"
#include "services/mail/send_thread.h"
#include "services/mail/smtp_manager.h"
#include "services/mail/tests/test_support.h"

namespace quellon::mail {
namespace {

using Pass = TSendProcessThread::Pass;
using namespace test;

// No thread runs here. Tests call runPass themselves and move now by hand, so one call is one step
// of the loop and retry waits take no real time.
class SendLoop : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock reads now at each call, so adding to it is enough. TearDown must take this
        // clock out again, because the lambda points into the fixture.
        os::setClock([this] { return now; });
        logger->attach(Ref<Object>(recorder));
        fs::create_directories(dir.path() / "q" / "Attachments");
        fs::create_directories(dir.path() / "out");
    }
    void TearDown() override { os::setClock({}); }

    std::unique_ptr<TSendProcessThread> makeThread(std::vector<std::string> extra = {}) {
        InitValueList values;
        values.lines = {"SMTP_Host=mail.example.org", "SMTP_Port=25", "SMTP_TimeOut=5", "SMTP_RefreshDelay=1",
                        "SMTP_ReportLevel=0", "SMTP_PermanentConnect=1", "SMTP_AdministratorAddress=admin@example.org"};
        // The extra lines go in front because the first line with a key wins: SMTP_Port=abc is
        // taken and the later SMTP_Port=25 ignored.
        values.lines.insert(values.lines.begin(), extra.begin(), extra.end());
        auto t = std::make_unique<TSendProcessThread>(dir.path() / "q", dir.path() / "out", values, logger, queue,
                                                      "Shop", [this] { return std::make_unique<FakeClient>(server); });
        t->openMailLog();
        return t;
    }
    // Saves the mail before handing it out, so a queued mail has its file, as one accepted by
    // SendMail has; tests count these files.
    std::unique_ptr<TSMTPMessage> mail(const std::string& subject) {
        auto m = std::make_unique<TSMTPMessage>("Quellon - Shop", MailStateReady, dir.path() / "q", dir.path() / "out", logger);
        m->f.fromAddress = "admin@example.org";
        m->f.to = {"user@example.org"};
        m->f.subject = subject;
        EXPECT_TRUE(m->SaveToFile());
        return m;
    }
    // Takes the queue's lock, which is not recursive, so it must not be called while holding that
    // lock. Markers appear under a fixed text instead of a subject.
    std::vector<std::string> queued() {
        std::lock_guard<std::mutex> g(queue->lock);
        std::vector<std::string> s;
        for (const auto& m : queue->items) s.push_back(m->isMarker() ? "<marker>" : m->f.subject);
        return s;
    }

    TempDir dir;
    os::Clock::time_point now = os::Clock::from_time_t(1700000000);
    Ref<RecordingLog> recorder = make<RecordingLog>();
    std::shared_ptr<MailLogger> logger = std::make_shared<MailLogger>();
    std::shared_ptr<SendQueue> queue = std::make_shared<SendQueue>();
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
};

TEST_F(SendLoop, AMailWaitingForItsRetryDoesNotHoldBackTheOthers) {
    auto t = makeThread();
    server->refuseSubject = "A";
    t->AppendMessage(mail("A"));
    t->AppendMessage(mail("B"));
    // A is refused and becomes due again 30 seconds later. The next pass steps over it and sends
    // B.
    EXPECT_EQ(t->runPass(), Pass::Retry);
    EXPECT_EQ(t->runPass(), Pass::Sent);
    EXPECT_EQ(server->subjects(), std::vector<std::string>{"B"});
    EXPECT_EQ(t->runPass(), Pass::Idle);  // A is not due before 30 seconds have passed
    now += std::chrono::seconds(29);
    EXPECT_EQ(t->runPass(), Pass::Idle);
    now += std::chrono::seconds(1);
    server->refuseSubject.clear();
    EXPECT_EQ(t->runPass(), Pass::Sent);
    EXPECT_EQ(server->subjects(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(filesIn(dir.path() / "q", ".tmf"), 0u);
}

TEST_F(SendLoop, AMailThatSpendsItsAttemptsIsSetAside) {
    auto t = makeThread({"SMTP_AbortRetryTime=60"});
    server->refuseSubject = "Doomed";
    t->AppendMessage(mail("Doomed"));
    // Passes 1 to 9 fail and leave the mail queued; the tenth spends the last attempt. The Idle
    // pass in between must not cost an attempt, or the server would see fewer than 10.
    for (int i = 1; i < 10; ++i) {
        ASSERT_EQ(t->runPass(), Pass::Retry) << i;
        EXPECT_EQ(t->runPass(), Pass::Idle);
        now += std::chrono::seconds(60);
    }
    EXPECT_EQ(t->runPass(), Pass::SetAside);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(server->attempts, 10);
    EXPECT_EQ(filesIn(dir.path() / "q", ".tmf"), 0u);
    EXPECT_EQ(filesIn(dir.path() / "q" / "Failed", ".tmf"), 1u);
    EXPECT_EQ(recorder->count(LogError, "[Subject: Doomed] was not sent in 10 attempts"), 1) << recorder->dump();
}

TEST_F(SendLoop, APriorityMailQueuedDuringASendDoesNotTakeItsPlace) {
    auto t = makeThread();
    t->AppendMessage(mail("First"));
    // Puts a mail at position 0 while First is being sent. The pass must then remove First itself,
    // not whatever stands at the head, or Urgent would be lost and First sent twice.
    server->duringSend = [&] { t->InsertMessage(mail("Urgent"), 0); };
    EXPECT_EQ(t->runPass(), Pass::Sent);
    EXPECT_EQ(server->subjects(), std::vector<std::string>{"First"});
    EXPECT_EQ(queued(), std::vector<std::string>{"Urgent"});
    EXPECT_EQ(t->runPass(), Pass::Sent);
    EXPECT_EQ(server->subjects(), (std::vector<std::string>{"First", "Urgent"}));
}

TEST_F(SendLoop, AnUnreachableServerSpendsNoAttempts) {
    auto t = makeThread({"SMTP_PermanentConnect=0"});
    server->up = false;
    t->AppendMessage(mail("Waits"));
    // Fifteen passes exceed the ten attempts a mail has. If a failed connection cost one, the mail
    // would be set aside before the server returns.
    for (int i = 0; i < 15; ++i) ASSERT_EQ(t->runPass(), Pass::NoServer);
    EXPECT_EQ(recorder->count(LogInfo, "Attempting to reconnect to the mail server..."), 15);
    server->up = true;
    EXPECT_EQ(t->runPass(), Pass::Sent);
    // Without permanent connect the client leaves after each mail.
    EXPECT_EQ(server->disconnects, 1);
    EXPECT_FALSE(t->client().Connected());
}

TEST_F(SendLoop, TheStopMailGoesFirstAndTheMarkerEndsTheLoop) {
    auto t = makeThread({"SMTP_ToStopAppSendAddress=ops@example.org", "SMTP_ToStopAppSendText=Bye"});
    t->AppendMessage(mail("Queued"));
    server->up = false;
    t->client().Disconnect();
    t->QueueNotification(3);
    t->QueueNotification(2);
    // Order after both calls: stop mail, marker, Queued. The stop mail has to stand before the
    // marker, since the loop ends there and leaves what is behind it unsent.
    auto q = queued();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].rfind("Stop aplikace: Shop at ", 0), 0u) << q[0];
    EXPECT_EQ(q[1], "<marker>");
    server->up = true;
    EXPECT_EQ(t->runPass(), Pass::Sent);
    EXPECT_EQ(t->runPass(), Pass::Marker);
    EXPECT_EQ(queued(), std::vector<std::string>{"Queued"});  // its file stays for the next start
    EXPECT_EQ(filesIn(dir.path() / "q", ".tmf"), 1u);
    ASSERT_EQ(server->sent.size(), 1u);
    EXPECT_EQ(server->sent[0].ToAddress, std::vector<std::string>{"ops@example.org"});
    EXPECT_TRUE(server->sent[0].Attachments.empty());
}

TEST_F(SendLoop, AnUnconfirmedUserIdCostsAnAttempt) {
    auto t = makeThread({"SMTP_VerifyUserID=1", "SMTP_UserID=someone"});
    server->verifyOk = false;
    t->AppendMessage(mail("Checked"));
    // The client connects but does not confirm the id, so the mail is never handed over. Unlike an
    // unreachable server, this costs one of the ten attempts and leaves 9.
    EXPECT_EQ(t->runPass(), Pass::Retry);
    EXPECT_TRUE(server->sent.empty());
    std::lock_guard<std::mutex> g(queue->lock);
    EXPECT_EQ(queue->items.front()->attemptsLeft, 9);
}

TEST_F(SendLoop, UnreadableQueueFilesStayAndLeftoverTemporaryFilesAreIgnored) {
    auto t = makeThread();
    auto good = mail("Kept");
    good.reset();  // its file stays: the mail was never sent
    // Its section is never closed, so it cannot be parsed. The next file ends in .tmp and the
    // folder is not a file; neither may end up in the queue.
    test::writeFile(dir.path() / "q" / "{00000000-0000-0000-0000-000000000001}.tmf", "[Body]\r\nno end");
    test::writeFile(dir.path() / "q" / "{00000000-0000-0000-0000-000000000002}.tmf.tmp", "[ToAddress]\r\nx@y.z\r\n");
    fs::create_directories(dir.path() / "q" / "folder.tmf");
    t->LoadMailListFromDisk();
    EXPECT_EQ(queued(), std::vector<std::string>{"Kept"});
    EXPECT_EQ(recorder->count(LogWarning, "Unable to load mail temporary file\r\n{00000000-0000-0000-0000-000000000001}.tmf\r\nfrom the temporary directory."), 1) << recorder->dump();
    EXPECT_TRUE(fs::exists(dir.path() / "q" / "{00000000-0000-0000-0000-000000000001}.tmf"));
    EXPECT_EQ(t->runPass(), Pass::Sent);
    EXPECT_EQ(filesIn(dir.path() / "q", ".tmf"), 2u);  // the unreadable one and the folder
}

TEST_F(SendLoop, WithoutALogManagerLinesGoToStandardError) {
    MailLogger alone;
    ::testing::internal::CaptureStderr();
    alone.write(LogWarning, "TQApSMTPManager.SendMail", "Abort sending the mail.\r\nKey [SMTP_ToAddress] cannot be empty.");
    // Source and text are looked for separately, so the layout of the line around them may change.
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("TQApSMTPManager.SendMail"), std::string::npos) << err;
    EXPECT_NE(err.find("Key [SMTP_ToAddress] cannot be empty."), std::string::npos) << err;
}

TEST_F(SendLoop, InitValuesThatAreNoNumbersFallBackWithOneWarningEach) {
    // These stand before makeThread's valid lines, which must not be used instead: the refresh
    // delay becomes the default of 5 seconds, 5000 ms, not the 1 second given later. UUCODE is a
    // valid value and is taken over.
    auto t = makeThread({"SMTP_Port=abc", "SMTP_TimeOut=", "SMTP_EncodeType=UUCODE", "SMTP_RefreshDelay=x"});
    EXPECT_EQ(t->settings().port, 25);
    EXPECT_EQ(t->settings().timeoutMs, 5000);
    EXPECT_EQ(t->settings().refreshDelayMs, 5000);
    EXPECT_EQ(t->settings().encodeType, smtp::EncodeType::uuCode);
    EXPECT_EQ(t->client().EncodeType, smtp::EncodeType::uuCode);
    EXPECT_EQ(t->client().TimeOut, 5000);
    EXPECT_EQ(recorder->count(LogWarning, "Init value [SMTP_Port] is not valid. Default value [25] will be set.",
                              "TSendProcessThread.Create"), 1);
    EXPECT_EQ(recorder->count(LogWarning, "Init value [SMTP_TimeOut] is not valid. Default value [5 sec] will be set."), 1);
    EXPECT_EQ(recorder->count(LogWarning, "[SMTP_RefreshDelay] is not valid"), 1);
    EXPECT_EQ(recorder->count(LogWarning, "[SMTP_ReportLevel]"), 0);

    auto u = makeThread({"SMTP_AbortRetryTime=soon"});
    server->refuseSubject = "R";
    u->AppendMessage(mail("R"));
    EXPECT_EQ(u->runPass(), Pass::Retry);
    EXPECT_EQ(recorder->count(LogWarning, "Init value SMTP_AbortRetryTime is not valid integer value.\r\nDefault value [30] will be set."), 1);
}

// The service object, with its thread running against a fake server.
class Manager : public SendLoop {
protected:
    // The base sets the fake clock, which stands still; here a real thread waits on real time, so
    // it is taken out again. The client factory is set before Init so that the thread gets fake
    // clients.
    void SetUp() override {
        SendLoop::SetUp();
        os::setClock({});
        smm = make<TQApSMTPManager>();
        smm->setClientFactory([this] { return std::make_unique<FakeClient>(server); });
    }
    // Releasing the manager ends its thread, so this comes before the clock and the members that
    // the thread uses are taken down.
    void TearDown() override {
        smm.reset();
        SendLoop::TearDown();
    }
    // The caller's values come first here too, and so win over the defaults. SetInitValues goes
    // before Init, whose text is the program name, a bar, the queue folder, a semicolon and the
    // out folder.
    bool start(std::vector<std::string> values) {
        values.insert(values.end(), {"SMTP_Host=mail.example.org", "SMTP_AdministratorAddress=admin@example.org",
                                     "SMTP_RefreshDelay=1"});
        EXPECT_TRUE(smm->SetInitValues(texts(values)));
        return smm->Init("Shop|" + (dir.path() / "q").string() + ";" + (dir.path() / "out").string(), Ref<Object>(recorder));
    }
    bool send(Ref<THTable> t) { return smm->SendMail(Ref<Object>(t)); }

    Ref<TQApSMTPManager> smm;
};

TEST_F(Manager, SendMailRefusesWhatCouldInjectOrIsMissing) {
    EXPECT_FALSE(send(mailTable("Early", texts({"a@example.org"}))));  // before Init
    // Keeps the accepted mail in the queue, so its file can be counted at the end.
    server->up = false;
    ASSERT_TRUE(start({}));
    // The reason is a part of the expected warning. Recipients given as plain text instead of an
    // array count as none, and so do entries that are only blanks. A CR LF in the subject would
    // start a header line of its own.
    struct Case {
        const char* name;
        Ref<THTable> table;
        const char* reason;
    } cases[] = {
        {"plain text recipient", mailTable("S", Variant("a@example.org")), "Key [SMTP_ToAddress] cannot be empty."},
        {"blank recipients", mailTable("S", texts({"  ", "\t"})), "Key [SMTP_ToAddress] cannot be empty."},
        {"subject with CR LF", mailTable("S\r\nBcc: x@evil.example", texts({"a@example.org"})), "[SMTP_Subject]"},
        {"angle bracket", mailTable("S", texts({"a@example.org>"})), "[SMTP_ToAddress]"},
        {"inner blank", mailTable("S", texts({"a b@example.org"})), "[SMTP_ToAddress]"},
    };
    for (auto& c : cases) {
        EXPECT_FALSE(send(c.table)) << c.name;
        EXPECT_EQ(recorder->count(LogWarning, std::string("Abort sending the mail.\r\n"), "TQApSMTPManager.SendMail") >= 1,
                  true);
        EXPECT_GE(recorder->count(LogWarning, c.reason), 1) << c.name << "\n" << recorder->dump();
    }
    auto cc = mailTable("S", texts({"a@example.org"}));
    cc->add("SMTP_ToCarbonCopy", texts({"b@example.org\r\nRCPT TO:<x@y>"}));
    EXPECT_FALSE(send(cc));
    SafeArray odd = SafeArray::matrix(0, 0, 0, 0);
    odd.at(0, 0) = texts({"nested"});
    auto oddRows = mailTable("S", texts({"a@example.org"}));
    oddRows->add("SMTP_Attachments", Variant(odd));
    EXPECT_FALSE(send(oddRows));
    EXPECT_FALSE(smm->SendMail(Variant("no table")));
    auto blanks = mailTable("S", texts({"a@example.org"}));
    // Blank carbon copies are no error, unlike a To list with nothing but blanks.
    blanks->add("SMTP_ToCarbonCopy", texts({"   ", " c@example.org "}));
    EXPECT_TRUE(send(blanks));
    // The one file belongs to the accepted mail; refused ones leave nothing behind.
    EXPECT_EQ(filesIn(dir.path() / "q", ".tmf"), 1u);
    std::lock_guard<std::mutex> g(queue->lock);
}

TEST_F(Manager, PriorityMailGoesToTheHeadAndEveryAcceptedMailIsOnTheDisk) {
    server->up = false;
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(send(mailTable("one", texts({"a@example.org"}))));
    ASSERT_TRUE(send(mailTable("two", texts({"a@example.org"}), "x", "normal")));
    // The priority hsp puts the mail at the head; normal or no priority appends it. Blanks and a
    // line break at the ends of an address are trimmed, while those inside it are refused.
    ASSERT_TRUE(send(mailTable("urgent", texts({" a@example.org\r\n"}), "x", "hsp")));
    {
        std::lock_guard<std::mutex> g(smm->queue()->lock);
        std::vector<std::string> order;
        for (const auto& m : smm->queue()->items) order.push_back(m->f.subject);
        EXPECT_EQ(order, (std::vector<std::string>{"urgent", "one", "two"}));
        EXPECT_EQ(smm->queue()->items.front()->f.to, std::vector<std::string>{"a@example.org"});
    }
    EXPECT_EQ(filesIn(dir.path() / "q", ".tmf"), 3u);
    smm->Quit();
    EXPECT_EQ(filesIn(dir.path() / "q", ".tmf"), 3u);  // no second copy
    EXPECT_FALSE(send(mailTable("late", texts({"a@example.org"}))));

    // The next manager on the folder sends them once the server is up.
    server->up = true;
    // Replaces the manager that has quit; the new one knows the mails only from their files.
    smm = make<TQApSMTPManager>();
    smm->setClientFactory([this] { return std::make_unique<FakeClient>(server); });
    ASSERT_TRUE(start({}));
    // Waits at most 400 times 50 ms, 20 seconds, and stops as soon as all three have arrived.
    for (int i = 0; i < 400 && server->subjects().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto got = server->subjects();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "urgent"}));
}

TEST_F(Manager, MembersAnswerAsTheServiceProtocolHasThem) {
    // The folder does not exist. The error still reaches the recorder passed in, and the failed
    // Init does not prevent the one further down.
    EXPECT_FALSE(smm->Init("Shop|" + (dir.path() / "mail").string(), Ref<Object>(recorder)));
    EXPECT_EQ(recorder->count(LogError, "The temporary mail directories was not specified or does not found."), 1);
    EXPECT_FALSE(smm->SetInitValues(Variant()));
    EXPECT_FALSE(smm->SetInitValues(Variant("x")));
    EXPECT_FALSE(smm->SetGlobalObjects(texts({"a"})));
    EXPECT_FALSE(smm->Refresh());
    EXPECT_TRUE(smm->ShowConsole());
    Variant none, console = Variant(Ref<Object>(recorder));
    // The codes seen here: 3 with no console registered, 2 when the argument is not the registered
    // one, 1 for registering a second time, 0 for success.
    EXPECT_EQ(smm->unregisterConsole(none), 3);
    EXPECT_EQ(smm->registerConsole(console), 0);
    EXPECT_EQ(smm->registerConsole(console), 1);
    EXPECT_EQ(smm->unregisterConsole(none), 2);
    EXPECT_EQ(smm->unregisterConsole(console), 0);
    EXPECT_EQ(smm->getConsoleProgId(), "");
    ASSERT_TRUE(start({}));
    EXPECT_TRUE(fs::is_directory(dir.path() / "q" / "Attachments"));
    // Quit leaves its out-parameter as it was.
    Variant value(int32_t{7});
    std::vector<Variant> args{Variant::byRef(value)};
    smm->invokeByName("Quit", Method, args);
    EXPECT_EQ(value, Variant(int32_t{7}));
}

TEST_F(Manager, ACreatorGoneWithoutQuitLeavesTheQueueOnTheDisk) {
    server->up = false;
    // A stop mail is configured, so its absence at the end shows that merely releasing the manager
    // does not make one.
    ASSERT_TRUE(start({"SMTP_ToStopAppSend=1", "SMTP_ToStopAppSendAddress=ops@example.org"}));
    ASSERT_TRUE(send(mailTable("Unsent", texts({"a@example.org"}))));
    // Kept beyond the manager, to see that the thread has already ended when reset returns.
    auto thread = smm->sendThread();
    smm.reset();
    EXPECT_TRUE(thread->finished());
    EXPECT_EQ(filesIn(dir.path() / "q", ".tmf"), 1u);  // no stop mail was made
    EXPECT_TRUE(server->sent.empty());
}

TEST_F(Manager, InitValuesNeverReachALogOrAFile) {
    const std::string secret = "Marker-Secret-7781";
    // The secret also stands where a number is expected, since a warning about a bad value is a
    // natural place to quote it. The detailed log is switched on so that more gets written and
    // searched.
    ASSERT_TRUE(start({"DBPassword=" + secret, "SMTP_Password=" + secret, "SMTP_DetailLog=1", "SMTP_Port=" + secret,
                       "SMTP_TimeOut=" + secret, "SMTP_AbortRetryTime=" + secret, "SMTP_ToStartAppSend=1",
                       "SMTP_ToStartAppSendAddress=ops@example.org"}));
    server->refuseSubject = "Refused";
    ASSERT_TRUE(send(mailTable("Refused", texts({"a@example.org"}))));
    ASSERT_TRUE(send(mailTable("Fine", texts({"a@example.org"}))));
    // Two mails are expected: the start mail and Fine. Refused stays unsent.
    for (int i = 0; i < 400 && server->subjects().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server->subjects().size(), 2u);
    smm->Quit();
    std::string everything = recorder->dump() + allFilesUnder(dir.path());
    // Finding Fine proves that the collected text holds mail data at all; otherwise the missing
    // secret would mean nothing.
    EXPECT_NE(everything.find("Fine"), std::string::npos);
    EXPECT_EQ(everything.find(secret), std::string::npos);
    for (const auto& m : server->sent)
        for (const auto& s : {m.Subject, m.FromName, m.LocalProgram}) EXPECT_EQ(s.find(secret), std::string::npos);
}

}  // namespace
}  // namespace quellon::mail
