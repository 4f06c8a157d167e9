#pragma once
// TCCheckBox2: an on/off state shown as the browser's own check box; a small
// script copies the box's state into a hidden field, so the post carries it.
#include "components/basic/checkbox_base.h"

class TCCheckBox2 final : public TCheckBoxBase {
public:
    TCCheckBox2();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    std::string getResponse() override { return getResponseRepeat(""); }
    std::string getResponseRepeat(const std::string& index) override;
};
