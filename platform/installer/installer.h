#pragma once
// The installer as custom actions see it: handles to the running
// installation, its database, views and records, as the installer's own
// interface hands them out. Every handle obtained is closed with closeHandle.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/api.h"
#include "platform/installer/session.h"

namespace quellon::installer {

using Handle = uint32_t;  // 0 is no handle

// Installer error codes.
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kNoMoreItems = 259;
inline constexpr uint32_t kInstallFailure = 1603;
inline constexpr uint32_t kBadQuerySyntax = 1615;
inline constexpr uint32_t kFunctionFailed = 1627;

// Message kinds (high byte) and the box flags that may go with them.
inline constexpr uint32_t kMessageError = 0x01000000;
inline constexpr uint32_t kMessageWarning = 0x02000000;
inline constexpr uint32_t kMessageUser = 0x03000000;
inline constexpr uint32_t kMessageInfo = 0x04000000;
inline constexpr uint32_t kMessageActionData = 0x09000000;
inline constexpr uint32_t kBoxIconWarning = 0x30;
inline constexpr uint32_t kBoxIconInformation = 0x40;
inline constexpr uint32_t kBoxSetForeground = 0x10000;
inline constexpr int32_t kAnswerOk = 1;

// Run modes asked with getMode.
inline constexpr uint32_t kRunModeScheduled = 16;
inline constexpr uint32_t kRunModeRollback = 17;
inline constexpr uint32_t kRunModeCommit = 18;

// The installer side: a handle for a running installation (one per action call).
QUELLON_API Handle openSession(std::shared_ptr<Session> session);

// What actions call.
QUELLON_API uint32_t getProperty(Handle install, std::string_view name, std::string& value);
QUELLON_API uint32_t setProperty(Handle install, std::string_view name, std::string_view value);
QUELLON_API Handle getActiveDatabase(Handle install);
QUELLON_API uint32_t openView(Handle database, std::string_view query, Handle& view);
QUELLON_API uint32_t viewExecute(Handle view);
QUELLON_API uint32_t viewFetch(Handle view, Handle& record);
QUELLON_API Handle createRecord(unsigned fieldCount);
QUELLON_API uint32_t recordGetString(Handle record, unsigned field, std::string& value);
QUELLON_API uint32_t recordSetString(Handle record, unsigned field, std::string_view value);
QUELLON_API uint32_t recordSetInteger(Handle record, unsigned field, int32_t value);
// Field 0 of the record as a template: [n] is field n, [Name] the property
// Name, [\c] the character c; a reference to nothing is the empty text.
QUELLON_API uint32_t formatRecord(Handle install, Handle record, std::string& value);
QUELLON_API uint32_t doAction(Handle install, std::string_view action);
QUELLON_API int32_t processMessage(Handle install, uint32_t kind, Handle record);
QUELLON_API bool getMode(Handle install, uint32_t runMode);
QUELLON_API uint32_t closeHandle(Handle handle);

// A message box of the installer, answered by it (the answer, e.g. kAnswerOk).
QUELLON_API int32_t showBox(Handle install, std::string_view text, std::string_view caption, uint32_t flags);

// Handles open now, for tests that check that every one was closed.
QUELLON_API size_t openHandleCount();

// The text of a template with its references resolved (what formatRecord does).
QUELLON_API std::string formatTemplate(std::string_view tmpl, const Record& record, Session& session);

}  // namespace quellon::installer
