#pragma once
// The queue file of one mail ("tmf"): tagged sections, lines ended by CR LF,
// and the durable writing of files that must survive a crash.
//
// A value is written as it stands unless it holds a line break, would read
// as a tag, or starts with the marker "[=]": such a value is written as "[=]"
// and the value with "%", CR and LF as %25, %0D and %0A, so that every value
// reads back as it was written and other readers still find every section.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellon::mail {

namespace fs = std::filesystem;

struct QueueFileFields {
    std::string fromName, fromAddress, organisation, localProgram;
    std::vector<std::string> to, carbonCopy, blindCarbonCopy, attachments, safeAttachments, body;
    std::string subject, date;
};

std::string encodeValue(std::string_view value);
std::string decodeValue(std::string_view line);

std::string queueFileText(const QueueFileFields& f);
// nullopt with the reason when a value line or a closing tag is missing.
std::optional<QueueFileFields> parseQueueFile(std::string_view text, std::string& error);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" from the system's random source.
std::string newGuid();
// Writes the bytes to a temporary file beside the target, flushes it to the
// disk, renames it over the target and flushes the folder: after a crash the
// target is either absent or whole. Throws std::system_error.
void writeFileDurably(const fs::path& target, std::string_view bytes);
// The same for a copy of a file.
void copyFileDurably(const fs::path& from, const fs::path& target);
// Moves a file into another folder of the same file system, durably.
void moveFileDurably(const fs::path& from, const fs::path& target);
std::optional<std::string> readWholeFile(const fs::path& file);
// Bytes free for this user on the file system of the path; nullopt when it
// cannot be asked.
std::optional<uint64_t> freeSpace(const fs::path& path);

}  // namespace quellon::mail
