#pragma once
// The runtime folder holds the sockets by which processes of one user find
// each other: $QUELLON_RUNTIME_DIR, else $XDG_RUNTIME_DIR/quellon, else
// /tmp/quellon-<uid>. It is created readable by the user only, and refused
// when it exists with other owners or wider permissions.
#include <filesystem>
#include <string_view>

namespace quellon::rpc {

std::filesystem::path runtimeDir();
// Where the runtime folder is, without creating or checking it.
std::filesystem::path runtimeDirPath();
// Whether the runtime folder setting still points at dir.
bool isRuntimeDir(const std::filesystem::path& dir);
// A subfolder of the runtime folder, with the same protection.
std::filesystem::path runtimeSubdir(std::string_view name);
// A short file name standing for a key (names compare without regard to case).
std::string socketNameFor(std::string_view key);

}  // namespace quellon::rpc

namespace quellon::rpc {
// Where a running multi-use server of a class listens.
std::filesystem::path classSocketPath(std::string_view clsid);
}  // namespace quellon::rpc
