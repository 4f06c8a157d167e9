/*
 * Finds the version block in a file by searching its bytes for the signature, without parsing the
 * file's format. fileVersion calls readFixedFileInfo, which hands overlapping chunks to
 * findFixedFileInfo, which tests each hit with blockAt. The first hit that passes decides, and
 * FileVersion::of splits its two file version words into four parts.
 */
#include "platform/os/file_version.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace quellon::os {
namespace {

// Built byte by byte, so p needs no alignment and the machine's byte order does not matter.
uint32_t word(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The signature alone also turns up in code that looks for it: a block
// counts only with the structure version beside it.
std::optional<FixedFileInfo> blockAt(const char* p) {
    // A block is read up to 44 bytes from p; the caller makes sure that all 52 are there.
    if (word(p) != kFixedFileInfoSignature || word(p + 4) != 0x00010000u) return std::nullopt;
    FixedFileInfo info;
    info.fileVersionMS = word(p + 8);
    info.fileVersionLS = word(p + 12);
    info.productVersionMS = word(p + 16);
    info.productVersionLS = word(p + 20);
    info.flagsMask = word(p + 24);
    info.flags = word(p + 28);
    info.os = word(p + 32);
    info.type = word(p + 36);
    info.subtype = word(p + 40);
    return info;
}

constexpr char kSignatureBytes[4] = {'\xBD', '\x04', '\xEF', '\xFE'};

}  // namespace

std::string FileVersion::text() const {
    return std::to_string(parts[0]) + '.' + std::to_string(parts[1]) + '.' + std::to_string(parts[2]) + '.' +
           std::to_string(parts[3]);
}

FileVersion FileVersion::of(const FixedFileInfo& info) {
    // 0x00020005 in the MS word gives the parts 2 and 5.
    return FileVersion{{uint16_t(info.fileVersionMS >> 16), uint16_t(info.fileVersionMS & 0xFFFF),
                        uint16_t(info.fileVersionLS >> 16), uint16_t(info.fileVersionLS & 0xFFFF)}};
}

std::optional<FixedFileInfo> findFixedFileInfo(std::string_view bytes) {
    const std::string_view sig(kSignatureBytes, 4);
    for (size_t at = bytes.find(sig); at != std::string_view::npos; at = bytes.find(sig, at + 1)) {
        // Later hits would have even fewer bytes left, so the search can end.
        if (bytes.size() - at < kFixedFileInfoSize) break;
        if (auto info = blockAt(bytes.data() + at)) return info;
    }
    return std::nullopt;
}

std::optional<FixedFileInfo> readFixedFileInfo(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // Read in chunks that overlap by a block less one byte, so a block that
    // straddles two reads is still seen whole, without holding the file.
    constexpr size_t kChunk = 1 << 16;
    constexpr size_t kKeep = kFixedFileInfoSize - 1;
    std::vector<char> buffer(kChunk + kKeep);
    size_t kept = 0;
    while (in) {
        in.read(buffer.data() + kept, kChunk);
        const size_t have = kept + size_t(in.gcount());
        if (have == kept) break;
        if (auto info = findFixedFileInfo(std::string_view(buffer.data(), have))) return info;
        // The last 51 bytes can hold the start of a block but never a whole one, so what is
        // dropped has been searched in full.
        kept = std::min(have, kKeep);
        std::memmove(buffer.data(), buffer.data() + have - kept, kept);
    }
    return std::nullopt;
}

FileVersion fileVersion(const std::filesystem::path& file) {
    auto info = readFixedFileInfo(file);
    return info ? FileVersion::of(*info) : FileVersion{};
}

}  // namespace quellon::os
