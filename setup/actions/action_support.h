#pragma once
// What the custom actions share: the entry point's form, installer texts read
// whole, records sent as messages, the debugging box, and the web server's
// configuration store.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>

#include "platform/automation/api.h"
#include "platform/installer/installer.h"
#include "platform/metabase/admin_base.h"

// A custom action: called with the running installation, answers an installer error code.
#define QUELLON_CUSTOM_ACTION(name) QUELLON_EXPORT uint32_t name(::quellon::installer::Handle install)

namespace quellon::setup {

using installer::Handle;

// Closes an installer handle when it goes out of scope.
class HandleGuard {
public:
    explicit HandleGuard(Handle h = 0) : h_(h) {}
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    ~HandleGuard() {
        if (h_) installer::closeHandle(h_);
    }
    Handle get() const { return h_; }
    Handle* out() { return &h_; }

private:
    Handle h_;
};

using Field = std::variant<std::string, int32_t>;
// Sends a record of fields [1], [2], … with the message kind; the installer's answer.
int32_t sendMessage(Handle install, uint32_t kind, std::initializer_list<Field> fields);

// A field of a fetched row, formatted by the installer ([Property] resolved); 1603 when it cannot be read.
uint32_t formattedField(Handle install, Handle record, unsigned field, std::string& value);

// "Now you can attach …": a box with the process id, answered before the action returns 0.
uint32_t attachDebugger(Handle install);

// The web server's configuration store, or nothing with the failure's HRESULT.
std::shared_ptr<metabase::AdminBase> openAdminBase(int32_t& hr);

inline constexpr const char* kSiteRootKey = "/lm/w3svc/1/root";

}  // namespace quellon::setup
