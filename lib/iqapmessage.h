/*
 * Lets a caller fill a message with one init call and read its five fields back, in the same way
 * whether the object is used directly or by name. There are no setters for single fields.
 */
#pragma once
// The message object's early-bound interface. Members in slot order.
#include <string>

#include "platform/automation/link.h"
#include "platform/automation/object.h"

class QUELLON_API IQApMessage {
public:
    virtual void init(int32_t id, const quellon::Variant& sender, const std::string& receiver, int32_t flags,
                      const quellon::Variant& data) = 0;
    virtual int32_t id() = 0;
    virtual quellon::Variant sender() = 0;
    virtual std::string receiver() = 0;
    virtual int32_t flags() = 0;
    virtual quellon::Variant data() = 0;

protected:
    ~IQApMessage() = default;
};

template <>
class quellon::ByName<IQApMessage> final : public IQApMessage {
public:
    // Only a reference is kept, so the object must outlive this adapter.
    explicit ByName(quellon::Object& o) : o_(o) {}
    void init(int32_t id, const quellon::Variant& sender, const std::string& receiver, int32_t flags,
              const quellon::Variant& data) override {
        o_.call("init", {id, sender, receiver, flags, data});
    }
    int32_t id() override { return get("id").toI4(); }
    quellon::Variant sender() override { return get("sender"); }
    std::string receiver() override { return get("receiver").toText(); }
    int32_t flags() override { return get("flags").toI4(); }
    quellon::Variant data() override { return get("data"); }

private:
    // Fields are asked for as properties, while init goes out through call. No answer is kept, so
    // each read asks the object again.
    quellon::Variant get(std::string_view name) { return o_.invokeByName(name, quellon::PropertyGet, {}); }
    quellon::Object& o_;
};
