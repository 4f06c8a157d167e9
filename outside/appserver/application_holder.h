#pragma once
// The object the application server registers in the running object table:
// the web server extension asks it for the application of an application key.
#include <map>
#include <string>

#include "outside/appserver/server_application.h"

// The name under which the holder is registered.
inline constexpr const char* holderRotName = "!{1CEE1DE3-FEC1-11D2-B6CB-0000E85A1BF3}";

class ApplicationHolder final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void add(quellon::Ref<ServerApplication> app);
    // The application of the key (without regard to case), or Empty.
    quellon::Variant GetApplication(const std::string& appKey);
    const std::vector<quellon::Ref<ServerApplication>>& applications() const { return apps_; }

private:
    std::vector<quellon::Ref<ServerApplication>> apps_;  // fixed once the server runs
};
