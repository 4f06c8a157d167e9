#pragma once
// TSendProcessThread: the mail manager's one worker. It owns the SMTP client,
// sends the queued mails one at a time, keeps their retry bookkeeping, writes
// the optional mail log and makes the start and stop mails and the stop
// marker.
//
// Each pass sends the first ready mail whose due time has come, so a mail
// waiting for its retry never holds back the others. A failed attempt makes
// the mail due again SMTP_AbortRetryTime seconds later; a mail that has spent
// its ten attempts moves to the queue folder's "Failed". While the server
// cannot be reached no attempt is made and no attempt is spent: the mails
// wait and go when it is back.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/smtp/smtp_client.h"
#include "services/mail/init_values.h"
#include "services/mail/mail_message.h"

namespace quellon::mail {

// The send queue shared by the service object and the thread; index 0 is
// the head. The lock is never held while a mail is sent or a file written.
struct SendQueue {
    std::mutex lock;
    std::deque<std::unique_ptr<TSMTPMessage>> items;
};

struct ThreadSettings {
    std::string host;
    int port = 25;
    std::string userId;
    int timeoutMs = 5000;
    int refreshDelayMs = 5000;
    long long traceLogLines = 1000;
    smtp::EncodeType encodeType = smtp::EncodeType::uuMime;
    int reportLevel = 0;
    bool permanentConnect = false;
    bool detailLog = false;
    bool clearLogOnRestart = false;
    bool verifyUserId = false;
};

// Reads the thread's settings, logging a warning for each value that falls
// back to its default.
ThreadSettings readThreadSettings(const InitValueList& values, const MailLogger& log);

class TSendProcessThread {
public:
    using ClientFactory = std::function<std::unique_ptr<smtp::SmtpClient>()>;
    enum class Pass { Idle, Sent, Retry, SetAside, NoServer, Marker, Stopped };

    // Created suspended; with permanent connect on, the client connects now.
    TSendProcessThread(fs::path queueDir, fs::path sendDir, InitValueList initValues,
                       std::shared_ptr<MailLogger> log, std::shared_ptr<SendQueue> queue, std::string appName,
                       ClientFactory factory = {});
    // Stops the thread if it still runs (see Terminate).
    ~TSendProcessThread();

    void LoadMailListFromDisk();
    // Writes a queue file for each queued mail that has none; the thread must
    // have ended. Empties the queue.
    bool SaveMailListToDisk();
    void QueueNotification(int kind);  // 1 start mail, 2 stop mail, 3 stop marker
    // The marker and, before it, the stop mail, put at the head at once so
    // that the loop cannot meet the marker first.
    void QueueStop(bool withStopMail);
    bool AppendMessage(std::unique_ptr<TSMTPMessage> m);
    bool InsertMessage(std::unique_ptr<TSMTPMessage> m, int index);
    // Lets a waiting loop look at the queue at once.
    void wake();

    void Resume();
    // Waits until the loop has ended by itself, at most for the given time.
    bool waitFinished(std::chrono::milliseconds limit);
    // Ends the loop at its next safe point: a send under way is cut at most
    // the client's time-out later and counts as a failed attempt. Joins.
    void Terminate();
    bool finished() const { return finished_.load(); }

    // One pass of the loop, for the loop itself and for tests.
    Pass runPass();
    void openMailLog();

    const ThreadSettings& settings() const { return settings_; }
    const fs::path& mailLogPath() const { return mailLogPath_; }
    smtp::SmtpClient& client() { return *client_; }

private:
    void Execute();
    void CreateSMTPClient(bool connect);
    void hookEvents(smtp::SmtpClient& c);
    void LoadMessageIntoClient(TSMTPMessage& m);
    void WriteMailLog(const std::string& event, const std::string& text);
    void logItem(int16_t level, const std::string& source, const std::string& text);
    // The handler's mail-log line and, with a level, its log line.
    void report(const char* event, const std::string& text, int16_t level);
    std::unique_ptr<TSMTPMessage> newNotification(const std::string& subjectLead, const std::string& addresses,
                                                  const std::string& body);
    int abortRetrySeconds();
    void eraseFromQueue(TSMTPMessage* m);
    // The queue file of a sent mail goes on another thread while the next
    // mail is sent (a file system's unlink can take as long as a send).
    void removeLater(fs::path file);
    void janitorLoop();
    bool removeMarker();

    fs::path queueDir_, sendDir_;
    InitValueList initValues_;
    std::shared_ptr<MailLogger> log_;
    std::shared_ptr<SendQueue> queue_;
    std::string appName_;
    ClientFactory factory_;
    ThreadSettings settings_;

    std::mutex clientMutex_;  // guards replacing the client against Terminate's cut
    std::unique_ptr<smtp::SmtpClient> client_;
    std::optional<std::chrono::steady_clock::time_point> cutAt_;

    std::string outcome_;
    std::vector<std::string> recipients_;
    std::string clientSubject_;
    fs::path mailLogPath_;
    bool mailLogUsable_ = false;
    bool spaceReported_ = false;

    std::thread thread_;
    std::thread janitor_;
    std::mutex janitorMutex_;
    std::condition_variable janitorWake_;
    std::deque<fs::path> doomed_;
    bool janitorStop_ = false;
    std::mutex waitMutex_;
    std::condition_variable wakeUp_;
    bool woken_ = false;
    std::atomic<bool> terminate_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> markerQueued_{false};
};

}  // namespace quellon::mail
