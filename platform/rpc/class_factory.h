#pragma once
// The root object of a local server's connections: creates the served classes
// by class id. A single-use factory creates one object only.
#include <atomic>
#include <span>

#include "platform/automation/classinfo.h"

namespace quellon::rpc {

constexpr DispId createDispId = 1;

class ClassFactory final : public Object {
public:
    ClassFactory(std::span<const ClassInfo* const> classes, bool singleUse) : classes_(classes), singleUse_(singleUse) {}
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

private:
    Ref<Object> create(const std::string& clsid);

    std::span<const ClassInfo* const> classes_;
    const bool singleUse_;
    std::atomic<bool> used_{false};
};

}  // namespace quellon::rpc
