/*
 * Turns a mail's fields into tagged text and back, and supplies the file operations that keep such
 * text on disk. queueFileText passes each value through encodeValue, so no value can be taken for
 * a tag or spread over lines; parseQueueFile splits the lines, finds sections by tag and undoes
 * this with decodeValue. Writing goes through a temporary file, a flush, a rename and a flush of
 * the folder. The durable functions throw on failure, while readWholeFile and freeSpace answer
 * nullopt.
 */
#include "services/mail/queue_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/text/casefold.h"

namespace quellon::mail {
namespace {

constexpr std::string_view EncodedMark = "[=]";

// The order here and in the two tables below must match the pointer arrays in parseQueueFile,
// which are indexed by the position found.
constexpr std::string_view SingleTags[] = {"[FromName]", "[FromAddress]", "[Organization]", "[LocalProgram]"};
constexpr std::string_view LineTags[] = {"[Subject]", "[Date]"};
constexpr std::string_view ListTags[] = {"[ToAddress]", "[ToCC]", "[ToBCC]", "[Attachments]", "[SafeAttach]", "[Body]"};
constexpr std::string_view AllTags[] = {
    "[FromName]",  "[/FromName]",  "[FromAddress]", "[/FromAddress]", "[Organization]", "[/Organization]",
    "[LocalProgram]", "[/LocalProgram]", "[ToAddress]", "[/ToAddress]", "[ToCC]", "[/ToCC]",
    "[ToBCC]",     "[/ToBCC]",     "[Attachments]", "[/Attachments]", "[SafeAttach]", "[/SafeAttach]",
    "[Body]",      "[/Body]",      "[Subject]",     "[/Subject]",     "[Date]",       "[/Date]"};

// Compares without case because the parser finds opening tags that way; "[body]" as a body line
// must be encoded too.
bool readsAsTag(std::string_view v) {
    for (auto t : AllTags)
        if (text::iequals(v, t)) return true;
    return false;
}

void line(std::string& out, std::string_view s) {
    out += s;
    out += "\r\n";
}

void single(std::string& out, std::string_view tag, std::string_view close, const std::string& value) {
    line(out, tag);
    line(out, encodeValue(value));
    line(out, close);
}

// An empty list leaves the two tags next to each other, while an empty value leaves an empty line,
// so the two read back differently.
void list(std::string& out, std::string_view tag, std::string_view close, const std::vector<std::string>& values) {
    line(out, tag);
    for (const auto& v : values) line(out, encodeValue(v));
    line(out, close);
}

// Lines as a text list reads them: CR LF, LF or CR end a line; a last line
// without an end counts, an empty text has none.
std::vector<std::string_view> splitLines(std::string_view text) {
    // The views point into text, which must outlive them. Empty lines between breaks are kept, so
    // blank body lines survive.
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Flushing a folder makes new or renamed entries in it durable; flushing the file alone does not
// ensure that its name survives a crash.
void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + folder.string());
    int r = ::fsync(fd);
    // Saved before close, which may change errno.
    int e = errno;
    ::close(fd);
    if (r != 0) throw std::system_error(e, std::generic_category(), "fsync " + folder.string());
}

void writeAll(int fd, std::string_view bytes, const fs::path& file) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "write " + file.string());
        // write may take fewer bytes than asked, so the rest is offered again until none is left.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

std::string encodeValue(std::string_view value) {
    // A value that already starts with the marker is encoded too: "[=]x" becomes "[=][=]x", and
    // decoding strips just one marker.
    bool plain = value.find_first_of("\r\n") == std::string_view::npos && !value.starts_with(EncodedMark) &&
                 !readsAsTag(value);
    if (plain) return std::string(value);
    std::string out(EncodedMark);
    for (char c : value) {
        // The percent sign is escaped as well, so that a literal "%0A" in an encoded value does
        // not come back as a line break: "%0A" and a real LF are written as "%250A%0A". A plain
        // "50%" never gets here and stays as it is.
        if (c == '%') out += "%25";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

std::string decodeValue(std::string_view line) {
    if (!line.starts_with(EncodedMark)) return std::string(line);
    line.remove_prefix(EncodedMark.size());
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        // A percent sign with fewer than two characters after it is copied as it stands.
        if (line[i] == '%' && i + 2 < line.size()) {
            std::string_view code = line.substr(i + 1, 2);
            if (code == "25") out += '%';
            else if (code == "0D" || code == "0d") out += '\r';
            else if (code == "0A" || code == "0a") out += '\n';
            else {
                // An unknown code keeps its percent sign, and the next turns copy what follows, so
                // "%41" stays "%41".
                out += '%';
                continue;
            }
            // Skips the two code characters; the loop itself steps over the percent sign.
            i += 2;
        } else {
            out += line[i];
        }
    }
    return out;
}

std::string queueFileText(const QueueFileFields& f) {
    std::string out;
    // A rough guess that saves regrowth for long bodies; a wrong guess costs only time, not
    // correctness.
    out.reserve(512 + f.body.size() * 80);
    single(out, "[FromName]", "[/FromName]", f.fromName);
    single(out, "[FromAddress]", "[/FromAddress]", f.fromAddress);
    single(out, "[Organization]", "[/Organization]", f.organisation);
    single(out, "[LocalProgram]", "[/LocalProgram]", f.localProgram);
    list(out, "[ToAddress]", "[/ToAddress]", f.to);
    list(out, "[ToCC]", "[/ToCC]", f.carbonCopy);
    list(out, "[ToBCC]", "[/ToBCC]", f.blindCarbonCopy);
    list(out, "[Attachments]", "[/Attachments]", f.attachments);
    list(out, "[SafeAttach]", "[/SafeAttach]", f.safeAttachments);
    list(out, "[Body]", "[/Body]", f.body);
    single(out, "[Subject]", "[/Subject]", f.subject);
    single(out, "[Date]", "[/Date]", f.date);
    return out;
}

// Sections may come in any order, and unknown lines between them are skipped. A repeated single
// value replaces the earlier one, while a repeated list adds to it. An absent section leaves its
// field empty and is no error. On nullopt the fields read so far are dropped.
std::optional<QueueFileFields> parseQueueFile(std::string_view text, std::string& error) {
    QueueFileFields f;
    std::string* singles[] = {&f.fromName, &f.fromAddress, &f.organisation, &f.localProgram};
    std::string* lineValues[] = {&f.subject, &f.date};
    std::vector<std::string>* lists[] = {&f.to, &f.carbonCopy, &f.blindCarbonCopy, &f.attachments, &f.safeAttachments,
                                         &f.body};
    auto lines = splitLines(text);
    const size_t n = lines.size();
    size_t i = 0;
    auto indexOf = [](std::string_view l, auto& tags) -> int {
        for (size_t k = 0; k < std::size(tags); ++k)
            if (text::iequals(l, tags[k])) return static_cast<int>(k);
        return -1;
    };
    while (i < n) {
        std::string_view l = lines[i];
        if (int k = indexOf(l, SingleTags); k >= 0) {
            if (i + 1 >= n) {
                error = "The value of " + std::string(SingleTags[k]) + " is missing.";
                return std::nullopt;
            }
            *singles[k] = decodeValue(lines[i + 1]);
            // Steps over tag, value and the line after it, which is taken for the closing tag
            // without a check; past the last line the loop simply ends.
            i += 3;
        } else if (int k2 = indexOf(l, LineTags); k2 >= 0) {
            if (i + 1 >= n) {
                error = "The value of " + std::string(LineTags[k2]) + " is missing.";
                return std::nullopt;
            }
            *lineValues[k2] = decodeValue(lines[i + 1]);
            // Steps over tag and value only. A closing tag that follows matches no opening tag and
            // is skipped as an unknown line, so a file without one reads the same.
            i += 2;
        } else if (int k3 = indexOf(l, ListTags); k3 >= 0) {
            // "[ToCC]" without its first bracket is "ToCC]", giving "[/ToCC]".
            std::string close = "[/" + std::string(ListTags[k3].substr(1));
            size_t j = i + 1;
            while (j < n && lines[j] != close) lists[k3]->push_back(decodeValue(lines[j++]));
            if (j >= n) {
                error = "The closing tag " + close + " is missing.";
                return std::nullopt;
            }
            i = j + 1;
        } else {
            ++i;
        }
    }
    return f;
}

std::string newGuid() {
    unsigned char b[16];
    size_t got = 0;
    // getrandom may be interrupted or give fewer bytes than asked, so the loop continues from what
    // has arrived.
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
        got += static_cast<size_t>(n);
    }
    // Sets the version and variant bits of a random (version 4) UUID: 0xAB becomes 0x4B here, and
    // 0xFF becomes 0xBF in the next line. The other 122 bits stay random.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    // The text has 38 characters, and the closing zero makes 39.
    char s[40];
    std::snprintf(s, sizeof s, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return s;
}

void writeFileDurably(const fs::path& target, std::string_view bytes) {
    // Beside the target means on the same file system, where rename replaces the target in one
    // step.
    fs::path temp = target;
    temp += ".tmp";
    // The file is readable and writable by its owner only; O_TRUNC lets a temporary file left by a
    // crash be reused.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + temp.string());
    try {
        writeAll(fd, bytes, temp);
        // Must come before the rename, or a crash could leave the final name on content that never
        // reached the disk.
        if (::fsync(fd) != 0) throw std::system_error(errno, std::generic_category(), "fsync " + temp.string());
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // unlink may change errno, so the reason for the failed rename is kept first.
        int e = errno;
        ::unlink(temp.c_str());
        throw std::system_error(e, std::generic_category(), "rename " + target.string());
    }
    syncFolder(target.parent_path());
}

void copyFileDurably(const fs::path& from, const fs::path& target) {
    auto bytes = readWholeFile(from);
    // Stream operations need not set errno, so EIO stands in when it is 0.
    if (!bytes) throw std::system_error(errno ? errno : EIO, std::generic_category(), "read " + from.string());
    writeFileDurably(target, *bytes);
}

void moveFileDurably(const fs::path& from, const fs::path& target) {
    // rename does not cross file systems; such a move throws and leaves the source where it was.
    if (::rename(from.c_str(), target.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "rename " + from.string());
    // The folder with the new name is flushed before the one that lost the old name.
    syncFolder(target.parent_path());
    syncFolder(from.parent_path());
}

// An empty file gives an empty text, not nullopt.
std::optional<std::string> readWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<uint64_t> freeSpace(const fs::path& path) {
    struct statvfs s {};
    if (::statvfs(path.c_str(), &s) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary users in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000. The cast makes the product 64 bits wide.
    return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
}

}  // namespace quellon::mail
