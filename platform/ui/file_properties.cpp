/*
 * Gathers a file's size, local modification time and stamped version, or the text that says why it
 * cannot. A single stat call decides which: on failure errno picks the message, on success its
 * result fills the fields and the version is read from the file afterwards.
 */
#include "platform/ui/file_properties.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "platform/os/file_version.h"

namespace quellon::ui {

FilePropertiesResult readFileProperties(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        switch (errno) {
        case ENOENT: {
            // ENOENT covers a missing folder too, so the parent is checked: "docs/a.txt" without a
            // "docs" folder blames the path, while a bare "a.txt" has an empty parent and blames
            // the file.
            std::error_code ec;
            auto parent = std::filesystem::path(path).parent_path();
            bool folder = parent.empty() || std::filesystem::is_directory(parent, ec);
            return {std::nullopt, folder ? "The specified file was not found." : "The specified path was not found."};
        }
        case ENOTDIR: return {std::nullopt, "The specified path was not found."};
        case EACCES: return {std::nullopt, "Access to the specified file is denied."};
        case ENOMEM: return {std::nullopt, "There is not enough memory to perform the specified action."};
        default: return {std::nullopt, ""};
        }
    }
    FileProperties p;
    p.path = path;
    p.size = static_cast<uint64_t>(st.st_size);
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    p.date = buf;
    if (auto info = os::readFixedFileInfo(path)) p.version = os::FileVersion::of(*info).text();
    return {p, ""};
}

}  // namespace quellon::ui
