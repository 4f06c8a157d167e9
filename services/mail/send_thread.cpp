/*
 * Runs the single worker that takes mails off a shared queue, hands them to an SMTP client and
 * decides what becomes of each one. Execute() repeats runPass(), which picks a mail under the
 * queue lock, sends it with the lock free and reads the result from outcome_, a field that the
 * client's event handlers fill. Other threads reach the worker through the queue, the flags behind
 * waitMutex_ and the cut-off time behind clientMutex_. A second thread deletes the queue files of
 * sent mails. Loading mails from disk comes before Resume(), and saving them comes after
 * Terminate().
 */
#include "services/mail/send_thread.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>

#include "platform/text/casefold.h"

namespace quellon::mail {
namespace {

constexpr const char* SrcCreate = "TSendProcessThread.Create";
constexpr const char* SrcExecute = "TSendProcessThread.Execute";
constexpr const char* SrcSendMail = "TSendProcessThread.SendMail";

std::string joined(const std::vector<std::string>& list, const char* separator) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) out += (i ? separator : "") + list[i];
    return out;
}

}  // namespace

// A value that is no number or lies out of range only logs a warning here. The field then keeps
// the initialiser from ThreadSettings, so the defaults live in the header and the warning texts
// have to be kept in step with them.
ThreadSettings readThreadSettings(const InitValueList& v, const MailLogger& log) {
    ThreadSettings s;
    auto warn = [&](const std::string& text) { log.write(LogWarning, SrcCreate, text); };
    s.host = v.value("SMTP_Host");
    s.userId = v.value("SMTP_UserID");
    auto port = v.number("SMTP_Port");
    if (port && *port > 0 && *port < 65536) s.port = static_cast<int>(*port);
    else warn("Init value [SMTP_Port] is not valid. Default value [25] will be set.");
    auto timeout = v.number("SMTP_TimeOut");
    // Seconds become milliseconds here. The limit of 86400 (one day) keeps the product at
    // 86,400,000 at most, which fits an int; the refresh delay below follows the same rule.
    if (timeout && *timeout > 0 && *timeout <= 86400) s.timeoutMs = static_cast<int>(*timeout * 1000);
    else warn("Init value [SMTP_TimeOut] is not valid. Default value [5 sec] will be set.");
    auto refresh = v.number("SMTP_RefreshDelay");
    if (refresh && *refresh > 0 && *refresh <= 86400) s.refreshDelayMs = static_cast<int>(*refresh * 1000);
    else warn("Init value [SMTP_RefreshDelay] is not valid. Default value [5 sec] will be set.");
    s.traceLogLines = v.number("SMTP_TraceLogLines").value_or(1000);
    s.encodeType = text::iequals(v.value("SMTP_EncodeType"), "uuCode") ? smtp::EncodeType::uuCode : smtp::EncodeType::uuMime;
    auto report = v.number("SMTP_ReportLevel");
    if (report && *report >= 0 && *report < 1000) s.reportLevel = static_cast<int>(*report);
    else warn("Init value [SMTP_ReportLevel] is not valid. Default value [0-none] will be set.");
    s.permanentConnect = v.flag("SMTP_PermanentConnect");
    s.detailLog = v.flag("SMTP_DetailLog");
    s.clearLogOnRestart = v.flag("SMTP_ClearLogOnRestart");
    s.verifyUserId = v.flag("SMTP_VerifyUserID");
    return s;
}

// The order in the body matters: readThreadSettings() needs initValues_ and log_, and
// CreateSMTPClient() needs factory_ and settings_. A client is made even without permanent
// connect, because runPass() calls client_->Connected() without testing the pointer.
TSendProcessThread::TSendProcessThread(fs::path queueDir, fs::path sendDir, InitValueList initValues,
                                       std::shared_ptr<MailLogger> log, std::shared_ptr<SendQueue> queue,
                                       std::string appName, ClientFactory factory)
    : queueDir_(std::move(queueDir)),
      sendDir_(std::move(sendDir)),
      initValues_(std::move(initValues)),
      log_(std::move(log)),
      queue_(std::move(queue)),
      appName_(std::move(appName)),
      factory_(std::move(factory)) {
    if (!factory_) factory_ = [] { return std::make_unique<smtp::TNMSMTP>(); };
    settings_ = readThreadSettings(initValues_, *log_);
    mailLogPath_ = queueDir_ / "Log" / "MailManager.log";
    CreateSMTPClient(settings_.permanentConnect);
}

TSendProcessThread::~TSendProcessThread() { Terminate(); }

void TSendProcessThread::logItem(int16_t level, const std::string& source, const std::string& text) {
    log_->write(level, source, text, MailThreadMessageCode);
}

void TSendProcessThread::report(const char* event, const std::string& text, int16_t level) {
    WriteMailLog(event, text);
    if (level > 0) logItem(level, std::string("TSendProcessThread.") + event, text);
}

// The handlers write their lines through report(), and some also set outcome_, which runPass()
// reads after the attempt. Only OnSuccess sets "OK"; failed connections, bad hosts, incomplete
// headers and unknown recipients set "Error", and the last handler to run wins. Progress events
// leave outcome_ alone, and so does a missing attachment, which therefore does not fail the mail
// by itself.
void TSendProcessThread::hookEvents(smtp::SmtpClient& c) {
    auto& e = c.Events;
    auto hostPort = [this] { return "[Host:" + settings_.host + ", Port:" + std::to_string(settings_.port) + "]"; };
    e.OnAttachmentNotFound = [this](const std::string& name) {
        report("OnAttachmentNotFound", "The attachment file [" + name + "] was not found.", LogWarning);
    };
    e.OnConnect = [this, hostPort] {
        report("OnConnect", "The connection to the mail server " + hostPort() + " was established at " + nowText() + ".",
               LogInfo);
    };
    e.OnConnectionFailed = [this] {
        outcome_ = "Error";
        report("OnConnectionFailed", "The connection to the mail server failed at " + nowText() + ".", LogWarning);
    };
    e.OnConnectionRequired = [this](bool& handled) {
        outcome_ = "Error";
        handled = false;
        report("OnConnectionRequired", "The connection to the mail server is required.", LogWarning);
    };
    e.OnDisconnect = [this, hostPort] {
        report("OnDisconnect", "Mail server " + hostPort() + " was disconnected at " + nowText() + ".", LogInfo);
    };
    e.OnEncodeEnd = [this](const std::string& name) { report("OnEncodeEnd", "Finishing encode file [" + name + "].", 0); };
    e.OnEncodeStart = [this](const std::string& name) { report("OnEncodeStart", "Starting encode file [" + name + "].", 0); };
    e.OnFailure = [this] {
        outcome_ = "Error";
        report("OnFailure", "Failure of sending the mail!", LogWarning);
    };
    e.OnHeaderIncomplete = [this](bool& handled, int kind) {
        outcome_ = "Error";
        handled = false;
        report("OnHeaderIncomplete", kind == 1 ? "From Address header incomplete." : "To Address header incomplete.",
               LogWarning);
    };
    e.OnHostResolved = [this] { report("OnHostResolved", "Host [" + settings_.host + "] was succesfully resolved.", 0); };
    e.OnInvalidHost = [this](bool& handled) {
        outcome_ = "Error";
        handled = false;
        report("OnInvalidHost", "Host [" + settings_.host + "] is invalid.", LogWarning);
    };
    e.OnPacketSent = [this](uint64_t sent, uint64_t total) {
        report("OnPacketSent", std::to_string(sent) + " of " + std::to_string(total) + " was sent.", 0);
    };
    e.OnRecipientNotFound = [this](const std::string& address) {
        outcome_ = "Error";
        report("OnRecipientNotFound", "Recipient [" + address + "] was not found!", LogWarning);
    };
    e.OnSendStart = [this] { report("OnSendStart", "Start of sending mail message.", 0); };
    e.OnStatus = [this](const std::string& status) { report("OnStatus", status, 0); };
    e.OnSuccess = [this] {
        outcome_ = "OK";
        std::string text = "Message [" + clientSubject_ + "] was sent ";
        if (!recipients_.empty()) text += "to recipients [" + joined(recipients_, ", ") + "] ";
        report("OnSuccess", text + "successfully.", LogInfo);
    };
}

void TSendProcessThread::CreateSMTPClient(bool connect) {
    auto c = factory_();
    c->Name = "QuellonSMTPSocket";
    c->UserID = settings_.userId;
    c->Host = settings_.host;
    c->Port = settings_.port;
    c->TimeOut = settings_.timeoutMs;
    c->EncodeType = settings_.encodeType;
    c->ReportLevel = settings_.reportLevel;
    hookEvents(*c);
    {
        // Terminate() may be running on another thread. If it has already set cutAt_, the new
        // client gets that deadline here; if it comes later, it finds the new client in client_.
        // Either way the deadline reaches the client in use.
        std::lock_guard<std::mutex> g(clientMutex_);
        if (cutAt_) c->abortAt(*cutAt_);
        client_ = std::move(c);
    }
    if (!connect) return;
    // Connect() runs with clientMutex_ released, so that Terminate() can still call abortAt()
    // during a slow connection attempt. An exception ends here as a warning; runPass() learns the
    // result from Connected().
    try {
        client_->Connect();
    } catch (const std::exception& e) {
        log_->write(LogWarning, SrcCreate, std::string("Abort connecting to the mail server.\r\n") + e.what());
    }
}

// mailLogUsable_ is false until this has run, so WriteMailLog() drops earlier lines, such as the
// events of a permanent connection opened in the constructor.
void TSendProcessThread::openMailLog() {
    mailLogUsable_ = false;
    if (!settings_.detailLog) return;
    std::error_code ec;
    if (fs::exists(mailLogPath_, ec)) {
        if (settings_.clearLogOnRestart) std::ofstream(mailLogPath_, std::ios::trunc);
        mailLogUsable_ = true;
        return;
    }
    fs::create_directories(mailLogPath_.parent_path(), ec);
    std::ofstream created(mailLogPath_, std::ios::app);
    if (!created) {
        log_->write(LogWarning, SrcExecute,
                    "Unable to open mail log file [" + mailLogPath_.string() + "].\r\nFile access error: " +
                        std::strerror(errno));
        return;
    }
    mailLogUsable_ = true;
}

void TSendProcessThread::WriteMailLog(const std::string& event, const std::string& text) {
    if (!settings_.detailLog || !mailLogUsable_) return;
    try {
        // If the free space cannot be read, 10241 is used, one byte over the limit, so an unknown
        // amount counts as enough.
        uint64_t free = freeSpace(queueDir_).value_or(10241);
        std::ofstream out(mailLogPath_, std::ios::app | std::ios::binary);
        if (free > 10240) {
            out << "[" << nowText() << "]   " << event << ":  " << text << "\n";
            spaceReported_ = false;
        } else if (!spaceReported_) {
            // spaceReported_ limits the notice to one for each shortage: it is set here and
            // cleared by the next normal line. The amount is shown in whole KB but at least 1, so
            // 5000 free bytes give 4 and 500 give 1.
            out << "!!! Unable to continue to write mail log.\n"
                << "!!! Out of free disk space [" << std::max<uint64_t>(free / 1024, 1) << " KB].\n"
                << "!!! Required minimal free disk space [" << 10 << " KB]\n";
            spaceReported_ = true;
        }
    } catch (...) {
        // The mail log never stops sending.
    }
}

// Called inside runPass()'s try block, so an exception here costs the mail an attempt.
// RestoreAttachments() has to run before the attachment list is copied to the client. recipients_
// and clientSubject_ are kept for the OnSuccess text; they leave out the carbon copies.
void TSendProcessThread::LoadMessageIntoClient(TSMTPMessage& m) {
    smtp::SmtpClient& c = *client_;
    c.ClearParameters();
    c.Post.FromAddress = m.f.fromAddress;
    c.Post.FromName = m.f.fromName;
    c.Post.ToAddress = m.f.to;
    recipients_ = smtp::addressesOf(m.f.to);
    c.Post.ToCarbonCopy = m.f.carbonCopy;
    c.Post.ToBlindCarbonCopy = m.f.blindCarbonCopy;
    c.Post.Body = m.f.body;
    m.RestoreAttachments();
    c.Post.Attachments = m.f.attachments;
    c.Post.Subject = m.f.subject;
    clientSubject_ = m.f.subject;
    c.Post.LocalProgram = m.f.localProgram;
    c.Post.Date = m.f.date;
}

// Read anew for each failed attempt. The clamp allows 0 to 2,592,000 seconds (30 days); a value of
// -5 becomes 0, which makes the mail due again at once.
int TSendProcessThread::abortRetrySeconds() {
    auto n = initValues_.number("SMTP_AbortRetryTime");
    if (n) return static_cast<int>(std::clamp<long long>(*n, 0, 86400 * 30));
    log_->write(LogWarning, SrcExecute,
                "Init value SMTP_AbortRetryTime is not valid integer value.\r\nDefault value [30] will be set.");
    return 30;
}

// Searches by pointer, since other threads may have put mails in front of this one while it was
// being sent, which would make an index stale. The variable gone is declared before the guard and
// so is destroyed after it: the mail's destructor runs with the queue lock free.
void TSendProcessThread::eraseFromQueue(TSMTPMessage* m) {
    std::unique_ptr<TSMTPMessage> gone;
    std::lock_guard<std::mutex> g(queue_->lock);
    auto& items = queue_->items;
    auto it = std::find_if(items.begin(), items.end(), [m](const auto& p) { return p.get() == m; });
    if (it == items.end()) return;
    gone = std::move(*it);
    items.erase(it);
}

// Takes out a marker that runPass() did not pop, for example one that stood behind waiting mails
// or one still queued when the server was down.
bool TSendProcessThread::removeMarker() {
    std::unique_ptr<TSMTPMessage> gone;
    std::lock_guard<std::mutex> g(queue_->lock);
    auto& items = queue_->items;
    auto it = std::find_if(items.begin(), items.end(), [](const auto& p) { return p->state == MailStateTerminate; });
    if (it == items.end()) return false;
    gone = std::move(*it);
    items.erase(it);
    return true;
}

// Picks a mail, makes sure of the server, attempts the send and records the result. The pointer m
// outlives the queue lock because the queue holds pointers, so insertions by other threads do not
// move the mail, and because this method alone removes mails while the loop runs.
TSendProcessThread::Pass TSendProcessThread::runPass() {
    if (terminate_) return Pass::Stopped;
    TSMTPMessage* m = nullptr;
    {
        std::unique_ptr<TSMTPMessage> marker;
        std::lock_guard<std::mutex> g(queue_->lock);
        auto& items = queue_->items;
        if (items.empty()) return Pass::Idle;
        if (items.front()->state == MailStateTerminate) {
            marker = std::move(items.front());
            items.pop_front();
            return Pass::Marker;
        }
        const auto now = os::now();
        for (auto& p : items) {
            // Suppose the stop mail is at the head, waiting for its retry, with the marker second:
            // the mail is passed over as not due, and the marker ends the loop.
            if (p->state == MailStateTerminate) {
                // Nothing before the marker can go now: the stop goes on.
                return Pass::Marker;
            }
            if (p->state == MailStateReady && p->dueTime <= now) {
                m = p.get();
                break;
            }
        }
        if (!m) return Pass::Idle;
        m->SetMessageState(MailStateSending);
    }

    if (!client_->Connected()) {
        logItem(LogInfo, SrcSendMail, "Attempting to reconnect to the mail server...");
        CreateSMTPClient(true);
        if (!client_->Connected()) {
            // No attempt was made: the mail keeps its attempts and waits.
            std::lock_guard<std::mutex> g(queue_->lock);
            m->retryReload = m->attemptsLeft;
            m->SetMessageState(MailStateReady);
            return Pass::NoServer;
        }
    }

    // An "OK" left by the previous mail, or an "Error" left by the reconnect above, would
    // otherwise be taken for this mail's result. If it is still empty after the attempt, the mail
    // counts as failed; that covers an early exception and a Verify() that returns false, after
    // which SendMail() is not called.
    outcome_.clear();
    try {
        LoadMessageIntoClient(*m);
        std::string current = "Sending the message [Subject: " + m->f.subject + "].";
        WriteMailLog("OnExecute", current);
        logItem(LogInfo, SrcSendMail, current);
        if (!settings_.verifyUserId || client_->Verify(settings_.userId)) client_->SendMail();
    } catch (const std::exception& e) {
        std::string current = std::string("Error sending the mail.\r\n") + e.what();
        WriteMailLog("OnExecuteError", current);
        logItem(LogWarning, SrcSendMail, current);
    }

    // outcome_ decides here, not the absence of an exception: a send that reported success and
    // then threw is still treated as sent and is not repeated.
    if (outcome_ == "OK") {
        m->SetMessageState(MailStateSent);
        m->DeleteAttachmentFiles();
        removeLater(std::exchange(m->queueFile, fs::path()));
        if (!settings_.permanentConnect && client_->Connected()) client_->Disconnect();
        // Has to come last, because it destroys the mail that m points to.
        eraseFromQueue(m);
        return Pass::Sent;
    }
    // From attemptsLeft 10 this gives 9 and the mail is queued again; from 1 it gives 0 and the
    // mail is set aside.
    int left = m->attemptsLeft - 1;
    if (left <= 0) {
        std::string subject = m->f.subject;
        {
            std::lock_guard<std::mutex> g(queue_->lock);
            m->attemptsLeft = left;
            m->SetMessageState(MailStateFailed);
        }
        fs::path where = m->setAside();
        log_->write(LogError, SrcSendMail,
                    "The mail [Subject: " + subject + "] was not sent in 10 attempts and was set aside as [" +
                        where.string() + "].",
                    MailThreadMessageCode);
        eraseFromQueue(m);
        return Pass::SetAside;
    }
    // Worked out before the lock is taken, since abortRetrySeconds() may write to the log.
    const auto due = os::now() + std::chrono::seconds(abortRetrySeconds());
    std::lock_guard<std::mutex> g(queue_->lock);
    m->attemptsLeft = left;
    m->retryReload = left;
    m->dueTime = due;
    m->SetMessageState(MailStateReady);
    return Pass::Retry;
}

// After a mail was handled the next pass follows at once, so a backlog is worked off without
// waiting. Nothing signals a retry's due time; the refresh delay finds it. With the default of 5
// seconds, an idle loop can start a due mail up to about 5 seconds late.
void TSendProcessThread::Execute() {
    openMailLog();
    while (!terminate_) {
        Pass p = runPass();
        if (p == Pass::Marker || p == Pass::Stopped) break;
        if (p == Pass::Sent || p == Pass::Retry || p == Pass::SetAside) continue;
        if (p == Pass::NoServer && markerQueued_) break;
        // While the server is down, new mails do not cut the wait short:
        // a burst of them would otherwise be a burst of connection attempts.
        const bool serverDown = p == Pass::NoServer;
        std::unique_lock<std::mutex> lk(waitMutex_);
        // woken_ is kept under waitMutex_, so a mail appended between the pass and this wait still
        // ends it at once. Clearing a wake-up that was ignored while the server was down loses no
        // mail, since the next pass scans the queue again.
        wakeUp_.wait_for(lk, std::chrono::milliseconds(settings_.refreshDelayMs),
                         [&] { return (woken_ && !serverDown) || terminate_ || markerQueued_; });
        woken_ = false;
    }
    removeMarker();
    {
        // Terminate() may be about to call abortAt(). The lock keeps the client from being
        // destroyed during that call, and afterwards Terminate() finds client_ null and skips it.
        std::lock_guard<std::mutex> g(clientMutex_);
        if (client_->Connected()) client_->Disconnect();
        client_.reset();
    }
    {
        // Set under waitMutex_ so that waitFinished() cannot test the flag, miss the change and
        // sleep through the notification.
        std::lock_guard<std::mutex> lk(waitMutex_);
        finished_ = true;
    }
    wakeUp_.notify_all();
}

void TSendProcessThread::wake() {
    {
        std::lock_guard<std::mutex> lk(waitMutex_);
        woken_ = true;
    }
    wakeUp_.notify_all();
}

// The janitor starts first, so that removeLater() on the worker already finds it joinable. Another
// call while both threads run starts nothing.
void TSendProcessThread::Resume() {
    if (!janitor_.joinable()) janitor_ = std::thread([this] { janitorLoop(); });
    if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

// Without a janitor to take it, as when runPass() is called without Resume(), the file is removed
// on the caller's thread. Errors are ignored on both paths.
void TSendProcessThread::removeLater(fs::path file) {
    if (file.empty()) return;
    {
        std::lock_guard<std::mutex> g(janitorMutex_);
        if (janitor_.joinable() && !janitorStop_) {
            doomed_.push_back(std::move(file));
            janitorWake_.notify_one();
            return;
        }
    }
    std::error_code ec;
    fs::remove(file, ec);
}

// The lock is released during each removal, so a slow disk does not hold up removeLater(). A stop
// request ends the loop only once the list is empty, so files already handed over still go.
void TSendProcessThread::janitorLoop() {
    std::unique_lock<std::mutex> lk(janitorMutex_);
    for (;;) {
        janitorWake_.wait(lk, [this] { return janitorStop_ || !doomed_.empty(); });
        if (doomed_.empty()) return;  // stopping, and nothing is left
        fs::path file = std::move(doomed_.front());
        doomed_.pop_front();
        lk.unlock();
        std::error_code ec;
        fs::remove(file, ec);
        lk.lock();
    }
}

// A worker that was not started, or was already joined, counts as finished. Otherwise false means
// that the time ran out first.
bool TSendProcessThread::waitFinished(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) return true;
    std::unique_lock<std::mutex> lk(waitMutex_);
    return wakeUp_.wait_for(lk, limit, [this] { return finished_.load(); });
}

// Only the first call sets the deadline, so a later one, such as the destructor's, cannot push it
// back. With the default time-out it lies 5 seconds ahead. The worker is joined before the janitor
// is told to stop, because it may hand over files until it ends.
void TSendProcessThread::Terminate() {
    {
        std::lock_guard<std::mutex> g(clientMutex_);
        if (!terminate_) {
            cutAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.timeoutMs);
            if (client_) client_->abortAt(*cutAt_);
        }
    }
    {
        std::lock_guard<std::mutex> lk(waitMutex_);
        terminate_ = true;
    }
    wakeUp_.notify_all();
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard<std::mutex> g(janitorMutex_);
        janitorStop_ = true;
    }
    janitorWake_.notify_one();
    if (janitor_.joinable()) janitor_.join();  // every sent mail's file is gone before Quit answers
}

void TSendProcessThread::LoadMailListFromDisk() {
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    std::error_code ec;
    // The separate e2 lets one unreadable entry be skipped without ending the scan. A file whose
    // time cannot be read gets the smallest possible time and sorts to the front.
    for (fs::directory_iterator it(queueDir_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_regular_file(e2) || !text::iequals(it->path().extension().string(), ".tmf")) continue;
        files.emplace_back(it->last_write_time(e2), it->path());
    }
    // Oldest first, so that mails keep roughly their order across a restart.
    std::sort(files.begin(), files.end());
    for (const auto& [time, path] : files) {
        auto m = std::make_unique<TSMTPMessage>("Quellon", MailStateReady, queueDir_, sendDir_, log_);
        if (!m->LoadFromFile(path.filename().string())) {
            log_->write(LogWarning, "TSendProcessThread.LoadMailListFromDisk",
                        "Unable to load mail temporary file\r\n" + path.filename().string() +
                            "\r\nfrom the temporary directory.");
            continue;
        }
        AppendMessage(std::move(m));
    }
}

bool TSendProcessThread::SaveMailListToDisk() {
    std::deque<std::unique_ptr<TSMTPMessage>> items;
    {
        // The mails are swapped out so that their files are written with the lock free. The
        // objects are destroyed when this method returns. One failed write does not stop the
        // others from being tried.
        std::lock_guard<std::mutex> g(queue_->lock);
        items.swap(queue_->items);
    }
    bool ok = true;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        TSMTPMessage& m = **it;
        if (m.isMarker() || !m.queueFile.empty()) continue;
        if (!m.SaveToFile()) {
            log_->write(LogWarning, "TSendProcessThread.SaveMailListToDisk",
                        "The mail [Subject: " + m.f.subject + "] could not be written to the queue folder.");
            ok = false;
        }
    }
    return ok;
}

bool TSendProcessThread::AppendMessage(std::unique_ptr<TSMTPMessage> m) {
    {
        std::lock_guard<std::mutex> g(queue_->lock);
        queue_->items.push_back(std::move(m));
    }
    wake();
    return true;
}

// An index outside the queue means the head, not the end: with three mails queued, 1 goes between
// the first two, while 3 goes to the front.
bool TSendProcessThread::InsertMessage(std::unique_ptr<TSMTPMessage> m, int index) {
    {
        std::lock_guard<std::mutex> g(queue_->lock);
        auto& items = queue_->items;
        if (index < 0 || static_cast<size_t>(index) >= items.size()) index = 0;
        items.insert(items.begin() + index, std::move(m));
    }
    wake();
    return true;
}

std::unique_ptr<TSMTPMessage> TSendProcessThread::newNotification(const std::string& subjectLead,
                                                                   const std::string& addresses,
                                                                   const std::string& body) {
    auto m = std::make_unique<TSMTPMessage>("Quellon", MailStateReady, queueDir_, sendDir_, log_);
    m->f.fromName = initValues_.value("SMTP_AdministratorName");
    m->f.fromAddress = initValues_.value("SMTP_AdministratorAddress");
    m->f.subject = subjectLead + appName_ + " at " + nowText();
    m->f.to = textLines(addresses);
    m->f.body = textLines(body);
    m->SafeAttachments();
    m->SaveToFile();
    return m;
}

// The stop mail is built before the lock is taken, because newNotification() writes a file.
// Pushing the marker first leaves the stop mail at index 0 and the marker at 1. Mails behind the
// marker are not sent by this worker any more.
void TSendProcessThread::QueueStop(bool withStopMail) {
    std::unique_ptr<TSMTPMessage> stopMail;
    if (withStopMail)
        stopMail = newNotification("Stop aplikace: ", initValues_.value("SMTP_ToStopAppSendAddress"),
                                   initValues_.value("SMTP_ToStopAppSendText"));
    auto marker = std::make_unique<TSMTPMessage>(TerminateSending, MailStateTerminate, queueDir_, sendDir_, log_);
    {
        std::lock_guard<std::mutex> g(queue_->lock);
        queue_->items.push_front(std::move(marker));
        if (stopMail) queue_->items.push_front(std::move(stopMail));
        // Has to be set before wake(): a loop that waits because the server is down ignores woken_
        // but reacts to this flag.
        markerQueued_ = true;
    }
    wake();
}

// Kinds 2 and 3 both insert at the head, so calling 2 and then 3 would put the marker in front of
// the stop mail; QueueStop() queues the pair in the right order. Other values do nothing.
void TSendProcessThread::QueueNotification(int kind) {
    if (kind == 1) {
        AppendMessage(newNotification("Start aplikace: ", initValues_.value("SMTP_ToStartAppSendAddress"),
                                      initValues_.value("SMTP_ToStartAppSendText")));
    } else if (kind == 2) {
        InsertMessage(newNotification("Stop aplikace: ", initValues_.value("SMTP_ToStopAppSendAddress"),
                                      initValues_.value("SMTP_ToStopAppSendText")),
                      0);
    } else if (kind == 3) {
        auto marker = std::make_unique<TSMTPMessage>(TerminateSending, MailStateTerminate, queueDir_, sendDir_, log_);
        markerQueued_ = true;
        InsertMessage(std::move(marker), 0);
    }
}

}  // namespace quellon::mail
