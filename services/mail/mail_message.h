#pragma once
// TSMTPMessage: one mail of the send queue, with its queue file and the safe
// copies of its attachments.
//
// A queued mail always has its queue file: it is written (durably) when the
// mail is queued, read back at the next start without being removed, and
// goes only when the mail has been sent (removed) or has spent its attempts
// (moved to the queue folder's "Failed"). Files are deleted only where the
// mail manager made them: copies in the send folder and safe copies ("afe")
// in the queue folder's "Attachments".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "services/mail/mail_logger.h"
#include "services/mail/queue_file.h"

namespace quellon::mail {

enum MailState : uint8_t {
    MailStateReady = 0,
    MailStateFailed = 2,
    MailStateSending = 3,
    MailStateTerminate = 4,
    MailStateSent = 5
};

inline constexpr const char* AttachmentTempError = "Attachment temp error";
inline constexpr const char* AttachmentError = "Attachment error";
inline constexpr const char* TerminateSending = "Terminate sending";
inline constexpr const char* DefaultAttachmentName = "Quellon Attachment File";

struct TAttachItem {
    bool isContent = false;
    std::string name;
    std::string content;
};

// The date text of a mail: " 5 MAR 2001 14:03:09 +0100" for that local time
// one hour ahead of UTC.
std::string FormatMessageDate(os::Clock::time_point when);
// The last part of a path written with either separator; never empty, "."
// or "..", so that it always names a file inside a folder.
std::string safeFileName(std::string_view entry);

class TSMTPMessage {
public:
    TSMTPMessage(std::string localProgram, MailState state, fs::path queueDir, fs::path sendDir,
                 std::shared_ptr<const MailLogger> log);
    // Deletes the copies in the send folder; the queue file and the safe
    // copies stay for the next run unless the mail was sent.
    ~TSMTPMessage();
    TSMTPMessage(const TSMTPMessage&) = delete;
    TSMTPMessage& operator=(const TSMTPMessage&) = delete;

    QueueFileFields f;  // the fields the queue file holds
    fs::path queueDir, sendDir;
    int retryReload = 10;
    int attemptsLeft = 10;
    os::Clock::time_point dueTime;
    MailState state;
    fs::path queueFile;  // empty until written or loaded

    bool isMarker() const;
    void SetMessageState(MailState s);
    // Safe copies of SendMail's attachment rows; false when one could not be
    // made for want of a readable file or space (logged).
    void ConvertAttachments(const std::vector<TAttachItem>& rows);
    void SafeAttachments();
    void RestoreAttachments();
    void DeleteAttachmentFiles();
    // Writes the queue file durably; false (logged) when it cannot.
    bool SaveToFile();
    // Reads a queue file of the queue folder; the file stays. False (logged)
    // when it cannot be read or ends inside a section.
    bool LoadFromFile(const std::string& fileName);
    // After success: the queue file and every copy go.
    void removeFiles();
    // After the last failed attempt: the queue file moves to "Failed" (its
    // safe copies stay where the file names them). Answers where it went.
    fs::path setAside();

    fs::path attachmentsDir() const { return queueDir / "Attachments"; }

private:
    fs::path newSafeCopyPath() const;
    bool inFolder(const fs::path& file, const fs::path& folder) const;

    std::shared_ptr<const MailLogger> log_;
};

}  // namespace quellon::mail
