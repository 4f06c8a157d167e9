#pragma once
// The SMTP client of the system: settings, the mail to send (PostMessage),
// operations and events. SmtpClient is what a sender relies on; TNMSMTP
// speaks SMTP through libcurl and turns what libcurl reports (result codes,
// the server's replies, the upload's progress) into the events.
//
// Events run on the calling thread, inside the operation that raised them.
// Operations that cannot start (no connection, incomplete or unsafe headers,
// a host that is no host name) raise the matching event and, where a caller
// must know, throw std::runtime_error or std::invalid_argument; a send that
// the server refuses raises OnFailure (and OnRecipientNotFound with the
// refused address) but does not throw.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/smtp/mail_text.h"

namespace quellon::smtp {

struct SmtpEvents {
    std::function<void(const std::string& file)> OnAttachmentNotFound;
    std::function<void()> OnConnect;
    std::function<void()> OnConnectionFailed;
    std::function<void(bool& handled)> OnConnectionRequired;
    std::function<void()> OnDisconnect;
    std::function<void(const std::string& file)> OnEncodeEnd;
    std::function<void(const std::string& file)> OnEncodeStart;
    std::function<void()> OnFailure;
    std::function<void(bool& handled, int kind)> OnHeaderIncomplete;  // 1 from, 2 to
    std::function<void()> OnHostResolved;
    std::function<void(bool& handled)> OnInvalidHost;
    std::function<void(uint64_t sent, uint64_t total)> OnPacketSent;
    std::function<void(const std::string& address)> OnRecipientNotFound;
    std::function<void()> OnSendStart;
    std::function<void(const std::string& status)> OnStatus;
    std::function<void()> OnSuccess;
};

class SmtpClient {
public:
    virtual ~SmtpClient() = default;

    std::string Name;
    std::string Host;
    int Port = 25;
    std::string UserID;
    int TimeOut = 5000;  // milliseconds: connecting, and the longest stall of a reply or an upload
    smtp::EncodeType EncodeType = smtp::EncodeType::uuMime;
    int ReportLevel = 0;  // 0 none; 1 and above: the server's replies as OnStatus
    PostMessage Post;
    SmtpEvents Events;

    virtual bool Connected() const = 0;
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    // Asks the server whether it knows the address (SMTP VRFY).
    virtual bool Verify(const std::string& address) = 0;
    virtual void SendMail() = 0;
    void ClearParameters() { Post.clear(); }

    // Cuts an operation under way, and every later one, from that moment on
    // (any thread may call it); the cut operation fails.
    void abortAt(std::chrono::steady_clock::time_point when) {
        abortAt_.store(when.time_since_epoch().count(), std::memory_order_relaxed);
    }

protected:
    bool abortDue() const {
        auto at = abortAt_.load(std::memory_order_relaxed);
        return at != 0 && std::chrono::steady_clock::now().time_since_epoch().count() >= at;
    }

private:
    std::atomic<int64_t> abortAt_{0};
};

struct TransferCallbacks;

class TNMSMTP final : public SmtpClient {
public:
    TNMSMTP();
    ~TNMSMTP() override;

    bool Connected() const override { return connected_; }
    void Connect() override;
    void Disconnect() override;
    bool Verify(const std::string& address) override;
    void SendMail() override;

private:
    friend struct TransferCallbacks;
    struct Transfer;
    // Runs one libcurl transfer on the kept connection; the reply code and
    // libcurl's result come back in the transfer.
    void perform(Transfer& t);
    void afterTransfer(const Transfer& t);
    std::string url() const;

    void* curl_ = nullptr;
    bool connected_ = false;
};

}  // namespace quellon::smtp
