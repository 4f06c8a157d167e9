/*
 * Holds the display settings of the input in plain fields and its text and enabled state in
 * tables, because only the latter two vary between repeats. init must run first, as it is what
 * creates the tables.
 */
#pragma once
// TCEdit: a one-line text input whose text and enabled state can differ per
// repeat; a posted change becomes TEXT_CHANGED for the message receiver.
#include "components/basic/component.h"

class TCEdit final : public TComponent {
public:
    TCEdit();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    std::string getResponse() override { return getResponseRepeat(""); }
    std::string getResponseRepeat(const std::string& index) override;
    // Covers the stored flag together with the access level, so it can be false right after
    // setEnabled(true).
    bool enabled();
    void setEnabled(bool v);
    std::string text();
    void setText(const std::string& t);
    int32_t size() const { return size_; }
    void setSize(int32_t n);
    bool readonly() const { return readonly_; }
    void setReadonly(bool v) { readonly_ = v; }
    bool password() const { return password_; }
    void setPassword(bool v) { password_ = v; }
    int32_t maxLength() const { return maxLength_; }
    // Sends no event, unlike setSize; the next response simply uses the new limit.
    void setMaxLength(int32_t n) { maxLength_ = n; }
    void setRepeatIndex(const std::string& index) override;
    void setRepeatText(const std::string& index, const std::string& t);
    std::string getRepeatText(const std::string& index);
    void setRepeatEnabled(const std::string& index, bool enabled);
    bool getRepeatEnabled(const std::string& index);

private:
    bool readonly_ = false;
    bool password_ = false;
    int32_t size_ = 20;
    int32_t maxLength_ = 0;
    // Text by repeat index, with "default" for the input outside the repeats; enabledStates_ uses
    // the same keys.
    quellon::Variant texts_;
    quellon::Variant enabledStates_;
};
