#pragma once
// The web server's configuration store (the administration interface of
// platform/metabase) over the web host's configuration file: the key
// "/lm/w3svc/1/root/<name>" is the virtual directory "/<name>". Its folder,
// key type and access permissions are lines of [VirtualDirectories],
// [VirtualDirectoryKeys] and [VirtualDirectoryAccess]. Every change rereads
// the file and renames a new one over it under a lock file beside it
// ("<file>.lock"), so the file is never seen half written. The file is the
// setting QUELLON_WEBHOST_CONFIG (default webhost.conf in the current folder).
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "platform/automation/classinfo.h"
#include "platform/metabase/admin_base.h"

namespace quellon::webhost {

class Metabase final : public Object, public metabase::AdminBase {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    Metabase();
    explicit Metabase(std::filesystem::path configFile);

    int32_t openKey(metabase::Handle parent, std::string_view path, uint32_t permissions, uint32_t timeoutMs,
                    metabase::Handle& key) override;
    int32_t addKey(metabase::Handle key, std::string_view path) override;
    int32_t deleteKey(metabase::Handle key, std::string_view path) override;
    int32_t setData(metabase::Handle key, std::string_view path, const metabase::DataItem& item) override;
    int32_t closeKey(metabase::Handle key) override;

    static std::filesystem::path defaultConfigFile();
    // "a/b" when the name can be a virtual directory: URL segments, none
    // empty, "." or "..", nothing that would break a URL or a line; else "".
    static std::string checkedName(std::string_view name);

private:
    // The full key path of a handle and a path below it; "" for a bad handle.
    bool resolve(metabase::Handle key, std::string_view path, std::string& full);

    std::filesystem::path file_;
    std::mutex mutex_;
    std::map<metabase::Handle, std::string> handles_;
    metabase::Handle next_ = 1;
};

}  // namespace quellon::webhost
