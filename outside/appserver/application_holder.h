#pragma once
// The object the application server registers in the running object table:
// the web server extension asks it for the application of an application key.
#include <shared_mutex>
#include <string>
#include <vector>

#include "outside/appserver/server_application.h"

// The name under which the holder is registered.
inline constexpr const char* holderRotName = "!{1CEE1DE3-FEC1-11D2-B6CB-0000E85A1BF3}";

class ApplicationHolder final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // Puts the application under its key, in place of one with the same key (any case).
    void add(quellon::Ref<ServerApplication> app);
    void remove(const std::string& appKey);
    // The application of the key (without regard to case), or Empty.
    quellon::Variant GetApplication(const std::string& appKey);
    // Whether the application of the key answers (ServerApplication::answers); true for a key of none.
    // The web server extension asks it for the requests that wait over their application's share.
    bool ApplicationAnswers(const std::string& appKey);
    std::vector<quellon::Ref<ServerApplication>> applications() const;

private:
    quellon::Ref<ServerApplication> find(const std::string& appKey) const;
    mutable std::shared_mutex mutex_;  // every request reads; operators seldom change it
    std::vector<quellon::Ref<ServerApplication>> apps_;
};
