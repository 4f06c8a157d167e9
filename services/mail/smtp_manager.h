#pragma once
// TQApSMTPManager (QAPSMM.QApSMTPManager): the mail manager service object
// of an application. SetInitValues, Init ("name|queue folder;send folder",
// log manager), SendMail per mail, Quit. Every creator gets a process of its
// own; members may arrive on any thread.
//
// SendMail answers true only once the mail's queue file and the safe copies
// of its attachments are on the disk: a mail it accepted is sent even after
// a crash of the process (a mail being sent at that moment may go twice).
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/automation/classinfo.h"
#include "services/mail/send_thread.h"

namespace quellon::mail {

class TQApSMTPManager final : public Object {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    TQApSMTPManager();
    // A creator gone without Quit: the thread stops at a safe point, the
    // queue stays on the disk, no stop mail.
    ~TQApSMTPManager() override;

    bool Init(const std::string& params, const Variant& logMan);
    void Quit();
    bool Refresh();
    bool SetGlobalObjects(const Variant& globalObjects);
    bool KillGlobalObjects();
    bool SetInitValues(const Variant& initValues);
    bool ShowConsole();
    bool SendMail(const Variant& params);
    int32_t registerConsole(Variant& consoleRef);
    int32_t unregisterConsole(Variant& consoleRef);
    std::string getConsoleProgId();

    // For tests and embedding: where the thread gets its SMTP clients from
    // (takes effect at the next Init).
    void setClientFactory(TSendProcessThread::ClientFactory factory);
    std::shared_ptr<TSendProcessThread> sendThread() const;
    std::shared_ptr<SendQueue> queue() const { return queue_; }
    fs::path queueDir() const;

private:
    Variant quitMember(Args args);
    bool StartSendThread();
    void StopSendThread(bool notify);
    void refuse(const std::string& reason);

    mutable std::mutex mu_;  // members' own state; never held while the thread works
    std::shared_ptr<MailLogger> log_ = std::make_shared<MailLogger>();
    std::shared_ptr<SendQueue> queue_ = std::make_shared<SendQueue>();
    InitValueList initValues_;
    Variant globalObjects_;
    Variant console_;
    std::shared_ptr<TSendProcessThread> thread_;
    TSendProcessThread::ClientFactory factory_;
    std::string appName_;
    fs::path queueDir_, sendDir_;
    bool initialised_ = false;
    bool quitting_ = false;  // guarded by the queue lock
};

}  // namespace quellon::mail
