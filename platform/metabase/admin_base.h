#pragma once
// The web server's configuration store as its administration interface
// offers it: keys by path below the master root, opened into handles, with
// data items on them. Results are HRESULTs (0 or more is success).
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/automation/api.h"

namespace quellon::metabase {

using Handle = uint32_t;
inline constexpr Handle kMasterRootHandle = 0;

inline constexpr uint32_t kPermissionRead = 1;
inline constexpr uint32_t kPermissionWrite = 2;

// Data items the web host knows.
inline constexpr uint32_t kVrPath = 3001;       // string: the folder of a virtual directory
inline constexpr uint32_t kKeyType = 1002;      // string: "IIsWebVirtualDir"
inline constexpr uint32_t kAccessPerm = 6016;   // number: access permissions, 1 is read
inline constexpr uint32_t kInheritable = 1;
inline constexpr uint32_t kUserTypeFile = 2;

struct DataItem {
    uint32_t identifier = 0;
    uint32_t attributes = 0;
    uint32_t userType = 0;
    std::variant<std::string, uint32_t> value;  // string or number data
};

// HRESULTs the store answers.
inline constexpr int32_t hresultOf(uint32_t win32) { return static_cast<int32_t>(0x80070000u | (win32 & 0xFFFF)); }
inline constexpr int32_t kPathNotFound = hresultOf(3);
inline constexpr int32_t kInvalidHandle = hresultOf(6);
inline constexpr int32_t kDuplicateName = hresultOf(52);
inline constexpr int32_t kInvalidArgument = hresultOf(87);
inline constexpr int32_t kPathBusy = hresultOf(148);

// The class id under which the store's class is registered.
inline constexpr const char* kAdminBaseClassId = "{A9E69610-B80D-11D0-B9B9-00A0C922E750}";

class QUELLON_API AdminBase {
public:
    virtual ~AdminBase();
    virtual int32_t openKey(Handle parent, std::string_view path, uint32_t permissions, uint32_t timeoutMs,
                            Handle& key) = 0;
    virtual int32_t addKey(Handle key, std::string_view path) = 0;
    virtual int32_t deleteKey(Handle key, std::string_view path) = 0;
    virtual int32_t setData(Handle key, std::string_view path, const DataItem& item) = 0;
    virtual int32_t closeKey(Handle key) = 0;
};

}  // namespace quellon::metabase
