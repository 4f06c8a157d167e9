#pragma once
// File versions. Every deliverable carries a fixed file information block
// (stamped by the build, see cmake/Quellon.cmake): thirteen little-endian
// 32-bit words that begin with the signature 0xFEEF04BD and structure
// version 1.0. A file's version is read from the first such block in its
// bytes; a file without one has version 0.0.0.0.
#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quellon::os {

inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
inline constexpr size_t kFixedFileInfoSize = 13 * 4;

struct FixedFileInfo {
    uint32_t fileVersionMS = 0, fileVersionLS = 0;
    uint32_t productVersionMS = 0, productVersionLS = 0;
    uint32_t flagsMask = 0, flags = 0, os = 0, type = 0, subtype = 0;
};

// Four parts, most significant first; compares part by part.
struct FileVersion {
    std::array<uint16_t, 4> parts{};
    auto operator<=>(const FileVersion&) const = default;
    std::string text() const;  // "a.b.c.d"
    static FileVersion of(const FixedFileInfo& info);
};

// The first block in the bytes, nothing when there is none.
std::optional<FixedFileInfo> findFixedFileInfo(std::string_view bytes);
// The block of a file, nothing when the file has none or cannot be read.
std::optional<FixedFileInfo> readFixedFileInfo(const std::filesystem::path& file);
// The file's version, 0.0.0.0 when it has no block or cannot be read.
FileVersion fileVersion(const std::filesystem::path& file);

}  // namespace quellon::os
