#pragma once
// The web server's virtual directories of the product: scheduled from the
// package's table CustomVirtualDirectories, created and removed through the
// web server's configuration store, each creation undone when a later step fails.
#include <cstdint>
#include <string>

#include "setup/actions/action_support.h"

namespace quellon::setup {

// Message numbers of the package's error table.
inline constexpr int32_t kMsgCreateFailed = 25001;
inline constexpr int32_t kMsgExists = 25002;
inline constexpr int32_t kMsgRemoveFailed = 25003;
inline constexpr int32_t kMsgNotThere = 25004;

uint32_t processVirtualDirectories(Handle install);
uint32_t uninstallVirtualDirectories(Handle install);
uint32_t createVirtualDirectory(Handle install);
uint32_t removeVirtualDirectory(Handle install);

// The store's steps, each an HRESULT.
bool virtualDirectoryExists(const std::string& name);
int32_t createMetabaseVirtualDir(const std::string& name, const std::string& path, int32_t access);
int32_t deleteMetabaseVirtualDir(const std::string& name);

}  // namespace quellon::setup
