/*
 * Carries a mail's fields and attachments between memory, its queue file and two folders.
 * ConvertAttachments or SafeAttachments first puts copies under generated names into the
 * attachments folder, and SaveToFile then records them. For sending, RestoreAttachments copies
 * them into the send folder under their readable names. removeFiles or setAside ends the mail's
 * stay in the queue. Throughout, attachments[i] and safeAttachments[i] describe the same
 * attachment, and error texts take the place of a path where a copy failed.
 */
#include "services/mail/mail_message.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/text/casefold.h"

namespace quellon::mail {
namespace {

constexpr const char* SrcSafe = "TSMTPMessage.SafeAttachments";

// Strips blanks and control characters at both ends. The cast keeps bytes from 128 up from
// counting as negative, which would strip parts of UTF-8 letters.
std::string trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
    return std::string(s);
}

std::string joinLines(std::string_view content) {
    // Lines split at any line break, each ended by CR LF.
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i < content.size(); ++i) {
        if (content[i] != '\r' && content[i] != '\n') continue;
        out.append(content.substr(start, i - start)).append("\r\n");
        // CR LF counts as one break; without this skip "a\r\nb" would gain an empty line between
        // its two.
        if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < content.size()) out.append(content.substr(start)).append("\r\n");
    return out;
}

}  // namespace

std::string FormatMessageDate(os::Clock::time_point when) {
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    std::time_t secs = os::Clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&secs, &tm);
    // Seconds east of UTC become minutes, and the sign is taken before the value is made positive:
    // -12600 gives -210, then "-" with 210 / 60 = 3 and 210 % 60 = 30, written "-0330".
    long offset = tm.tm_gmtoff / 60;
    char sign = offset > 0 ? '+' : '-';
    if (offset < 0) offset = -offset;
    char out[64];
    std::snprintf(out, sizeof out, " %d %s %04d %02d:%02d:%02d %c%02ld%02ld", tm.tm_mday, months[tm.tm_mon],
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, offset / 60, offset % 60);
    return out;
}

// Both separators count on any platform, so "C:\docs\a.pdf" gives "a.pdf". A path ending in a
// separator leaves an empty name and gets the default one.
std::string safeFileName(std::string_view entry) {
    size_t cut = entry.find_last_of("/\\");
    std::string name = trimmed(cut == std::string_view::npos ? entry : entry.substr(cut + 1));
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '_';
    if (name.empty() || name == "." || name == "..") return DefaultAttachmentName;
    return name;
}

TSMTPMessage::TSMTPMessage(std::string localProgram, MailState state, fs::path queueDir, fs::path sendDir,
                           std::shared_ptr<const MailLogger> log)
    : queueDir(std::move(queueDir)), sendDir(std::move(sendDir)), state(state), log_(std::move(log)) {
    f.localProgram = std::move(localProgram);
    // The clock is read once, so the date text and the due time stand for the same instant.
    auto now = os::now();
    f.date = FormatMessageDate(now);
    dueTime = now;
}

TSMTPMessage::~TSMTPMessage() {
    std::error_code ec;
    // The error_code form of remove is used so that a file that cannot be deleted raises nothing
    // in the destructor.
    for (const auto& a : f.attachments)
        if (inFolder(a, sendDir)) fs::remove(a, ec);
}

bool TSMTPMessage::isMarker() const { return text::iequals(f.localProgram, TerminateSending); }

void TSMTPMessage::SetMessageState(MailState s) {
    state = s;
    // Only a return to ready refills the attempts; other states leave the count as it is.
    if (s == MailStateReady) attemptsLeft = retryReload;
}

// True only for a direct child of the folder. The parent is taken before links and dot parts are
// resolved, so a link as the last part is judged by where it lies and not by where it points. Any
// failure answers false, which keeps callers from deleting or copying the file.
bool TSMTPMessage::inFolder(const fs::path& file, const fs::path& folder) const {
    if (file.empty() || folder.empty()) return false;
    std::error_code ec;
    fs::path parent = fs::weakly_canonical(fs::path(file).parent_path(), ec);
    if (ec) return false;
    fs::path dir = fs::weakly_canonical(folder, ec);
    return !ec && parent == dir;
}

// A fresh GUID keeps attachments of the same name apart; DeleteAttachmentFiles relies on the
// ".afe" ending.
fs::path TSMTPMessage::newSafeCopyPath() const { return attachmentsDir() / (newGuid() + ".afe"); }

void TSMTPMessage::ConvertAttachments(const std::vector<TAttachItem>& rows) {
    f.attachments.clear();
    f.safeAttachments.clear();
    if (rows.empty()) return;
    // Read once for all rows, so earlier copies are not subtracted. If the space cannot be asked
    // it counts as 0, and every row is refused, since the tests below need strictly more.
    const uint64_t free = freeSpace(queueDir).value_or(0);
    for (const auto& row : rows) {
        if (!row.isContent) {
            std::error_code ec;
            fs::path path(row.name);
            if (row.name.empty() || !fs::is_regular_file(path, ec)) {
                log_->write(LogWarning, SrcSafe, "The specified attachment file [" + row.name + "] does not found.");
                continue;
            }
            // On failure file_size yields the largest possible value, so the space test then
            // refuses the row.
            uint64_t size = fs::file_size(path, ec);
            // A file of 10 MB needs more than 35 MB free. A row refused here, like a missing file
            // above, enters neither list, so the lists stay aligned.
            if (!(static_cast<double>(free) > 3.5 * static_cast<double>(size))) {
                log_->write(LogWarning, SrcSafe,
                            "Out of free disk space to create temporarily copy of attachment file [" + row.name + "].");
                continue;
            }
            // From here on both lists grow by one whether the copy succeeds or throws; the catch
            // branch stores the error text in place of the path.
            f.attachments.push_back(row.name);
            try {
                fs::path copy = newSafeCopyPath();
                copyFileDurably(path, copy);
                f.safeAttachments.push_back(copy.string());
                f.attachments.back() = safeFileName(row.name);
            } catch (const std::exception& e) {
                f.safeAttachments.push_back(AttachmentTempError);
                f.attachments.back() = safeFileName(row.name);
                log_->write(LogWarning, SrcSafe,
                            "Unable to create temporarily copy of attachment file [" + row.name + "].\r\n" +
                                "This attachment cannot be sent.\r\n[Error: " + e.what() + "]");
            }
            continue;
        }
        std::string name = row.name.empty() ? std::string(DefaultAttachmentName) : safeFileName(row.name);
        f.attachments.push_back(name);
        // Content is handled as text: its line breaks become CR LF, and the space test uses the
        // resulting size.
        std::string bytes = joinLines(row.content);
        if (!(static_cast<double>(free) > 2.5 * static_cast<double>(bytes.size()))) {
            // Unlike a refused file row, refused content keeps its name in the list, paired with
            // the error text.
            f.safeAttachments.push_back(AttachmentTempError);
            log_->write(LogWarning, SrcSafe,
                        "Out of free disk space to create temporarily copy of attachment file [" + name + "].");
            continue;
        }
        try {
            fs::path copy = newSafeCopyPath();
            writeFileDurably(copy, bytes);
            f.safeAttachments.push_back(copy.string());
        } catch (const std::exception& e) {
            f.safeAttachments.push_back(AttachmentTempError);
            log_->write(LogWarning, "TSMTPMessage.ConvertAttachments",
                        "Unable to create temporarily copy of attachment [" + name + "] content.\r\n" +
                            "This attachment cannot be sent.\r\n[Error: " + e.what() + "]");
        }
    }
}

void TSMTPMessage::SafeAttachments() {
    f.safeAttachments.clear();
    for (auto& entry : f.attachments) {
        std::string path = trimmed(entry);
        try {
            fs::path copy = newSafeCopyPath();
            copyFileDurably(path, copy);
            f.safeAttachments.push_back(copy.string());
            // The entry loses its folder only after the copy exists; a failed entry keeps its text
            // for the log line.
            entry = safeFileName(path);
        } catch (const std::exception&) {
            f.safeAttachments.push_back(AttachmentTempError);
            log_->write(LogWarning, SrcSafe,
                        "Unable to create temporarily copy of attachment [" + entry + "].\r\nThis attachment cannot be sent.");
        }
    }
}

void TSMTPMessage::RestoreAttachments() {
    // Guarantees that index i is valid when fewer names than safe copies were read; an added empty
    // name becomes the default name below.
    f.attachments.resize(std::max(f.attachments.size(), f.safeAttachments.size()));
    for (size_t i = 0; i < f.safeAttachments.size(); ++i) {
        std::string safe = trimmed(f.safeAttachments[i]);
        // The paths may come from a queue file, so only files directly in the attachments folder
        // are copied to the send folder.
        if (text::iequals(safe, AttachmentTempError) || !inFolder(safe, attachmentsDir())) {
            f.attachments[i] = AttachmentError;
            continue;
        }
        fs::path target = sendDir / safeFileName(f.attachments[i]);
        std::error_code ec;
        fs::copy_file(safe, target, fs::copy_options::overwrite_existing, ec);
        f.attachments[i] = ec ? std::string(AttachmentError) : target.string();
    }
}

void TSMTPMessage::DeleteAttachmentFiles() {
    std::error_code ec;
    for (const auto& a : f.attachments)
        if (inFolder(a, sendDir)) fs::remove(a, ec);
    for (const auto& s : f.safeAttachments) {
        std::string safe = trimmed(s);
        // Both the folder and the ending must match before a safe copy is deleted, so error texts
        // and foreign paths are passed over.
        if (inFolder(safe, attachmentsDir()) && fs::path(safe).extension() == ".afe") fs::remove(safe, ec);
    }
}

bool TSMTPMessage::SaveToFile() {
    // A terminate marker is not a mail and gets no queue file; it answers false without a log
    // line.
    if (isMarker()) return false;
    try {
        fs::path file = queueDir / (newGuid() + ".tmf");
        writeFileDurably(file, queueFileText(f));
        // Set only after the write succeeded, so a failed save does not point to a file that was
        // not written.
        queueFile = file;
        return true;
    } catch (const std::exception& e) {
        log_->write(LogWarning, "TSMTPMessage.SaveToFile", e.what());
        return false;
    }
}

bool TSMTPMessage::LoadFromFile(const std::string& fileName) {
    // Only the last part of the name is used, so a folder in the argument is ignored and the file
    // is looked for in the queue folder.
    fs::path file = queueDir / fs::path(fileName).filename();
    auto text = readWholeFile(file);
    std::string error;
    std::optional<QueueFileFields> read;
    if (!text) error = "The file " + file.string() + " cannot be read: " + std::strerror(errno);
    else read = parseQueueFile(*text, error);
    if (!read) {
        log_->write(LogWarning, "TSMTPMessage.LoadFromFile", error);
        return false;
    }
    // The fields are replaced only after a complete parse; a failed load leaves f and queueFile
    // unchanged.
    f = std::move(*read);
    queueFile = file;
    return true;
}

void TSMTPMessage::removeFiles() {
    DeleteAttachmentFiles();
    if (queueFile.empty()) return;
    std::error_code ec;
    fs::remove(queueFile, ec);
    // Once cleared, a second call stops before trying to delete the queue file again.
    queueFile.clear();
}

fs::path TSMTPMessage::setAside() {
    fs::path failed = queueDir / "Failed";
    std::error_code ec;
    // A failure here is not tested: the write or move below then throws and is logged.
    fs::create_directories(failed, ec);
    std::error_code ignored;
    for (const auto& a : f.attachments)
        if (inFolder(a, sendDir)) fs::remove(a, ignored);
    try {
        // A mail that has no queue file is written straight into "Failed", so that its content is
        // kept as well.
        if (queueFile.empty()) {
            fs::path file = failed / (newGuid() + ".tmf");
            writeFileDurably(file, queueFileText(f));
            return file;
        }
        fs::path target = failed / queueFile.filename();
        moveFileDurably(queueFile, target);
        // The file is no longer in the queue, so a later removeFiles must not look for it there.
        queueFile.clear();
        return target;
    } catch (const std::exception& e) {
        log_->write(LogWarning, "TSMTPMessage.SaveToFile", e.what());
        return queueFile;
    }
}

}  // namespace quellon::mail
