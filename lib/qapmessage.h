#pragma once
// TQApMessage: what components and sessions send each other.
#include "lib/iqapmessage.h"
#include "platform/automation/classinfo.h"

class TQApMessage final : public quellon::Object, public IQApMessage {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(int32_t id, const quellon::Variant& sender, const std::string& receiver, int32_t flags,
              const quellon::Variant& data) override;
    int32_t id() override { return id_; }
    quellon::Variant sender() override { return sender_; }
    std::string receiver() override { return receiver_; }
    int32_t flags() override { return flags_; }
    quellon::Variant data() override { return data_; }

private:
    int32_t id_ = 0;
    quellon::Variant sender_;
    std::string receiver_;
    int32_t flags_ = 0;
    quellon::Variant data_;
};
