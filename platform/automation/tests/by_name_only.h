#pragma once
// For tests of the by-name side of an early-bound path: an object as a proxy
// of another process offers it, with no class table and no face of this
// process, answering every call by name through the object behind it.
#include <string_view>
#include <utility>

#include "platform/automation/object.h"

namespace quellon::doubles {

class ByNameOnly final : public Object {
public:
    explicit ByNameOnly(Ref<Object> behind) : behind_(std::move(behind)) {}
    DispId dispIdOf(std::string_view name) const override { return behind_->dispIdOf(name); }
    Variant invoke(DispId id, CallKind kind, Args args) override { return behind_->invoke(id, kind, args); }
    Variant invokeByName(std::string_view name, CallKind kind, Args args) override {
        return behind_->invokeByName(name, kind, args);
    }

private:
    Ref<Object> behind_;
};

}  // namespace quellon::doubles
