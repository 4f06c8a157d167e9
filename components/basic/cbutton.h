#pragma once
// TCButton: a submit button of the page's form, one per repeat, with a
// caption that can differ per repeat; a post through it becomes CLICK.
#include "components/basic/component.h"

class TCButton final : public TComponent {
public:
    TCButton();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    std::string getResponse() override { return getResponseRepeat(""); }
    std::string getResponseRepeat(const std::string& index) override;
    bool enabled() { return enabled_ && levelAllows(enabledAccessLevel_); }
    void setEnabled(bool v) { enabled_ = v; }
    std::string text() const { return text_; }
    void setText(const std::string& t);
    bool translate() const { return translate_; }
    void setTranslate(bool v) { translate_ = v; }
    void setRepeatCount(int32_t n);
    void setRepeatText(int32_t index, const std::string& t);
    std::string getRepeatText(int32_t index);

private:
    bool enabled_ = true;
    bool translate_ = true;
    std::string text_, templateText_;
    std::vector<std::string> repeatTexts_;
};
