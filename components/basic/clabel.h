#pragma once
// TCLabel: a text of the page, by default looked up in the text manager;
// it can differ per repeat and reads nothing from a post.
#include "components/basic/component.h"

class TCLabel final : public TComponent {
public:
    TCLabel();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    std::string getResponse() override { return getResponseRepeat(""); }
    std::string getResponseRepeat(const std::string& index) override;
    std::string text();
    void setText(const std::string& t);
    bool translate() const { return translate_; }
    void setTranslate(bool v) { translate_ = v; }
    std::string getRepeatText(const std::string& index);
    void setRepeatText(const std::string& index, const std::string& t);

private:
    bool translate_ = true;
    quellon::Variant texts_;
    std::string templateText_;
};
