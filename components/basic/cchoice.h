#pragma once
// TCChoice: a selection list over options given as tag parameters; a posted
// change tells the receiver the option left (CHOICE_CHANGING) and the one chosen.
#include <utility>
#include <vector>

#include "components/basic/component.h"

class TCChoice final : public TComponent {
public:
    TCChoice();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    std::string getResponse() override;
    std::string getResponseRepeat(const std::string&) override { return getResponse(); }
    bool enabled() { return enabled_ && levelAllows(enabledAccessLevel_); }
    void setEnabled(bool v) { enabled_ = v; }
    int32_t size() const { return size_; }
    void setSize(int32_t n);
    bool readonly() const { return readonly_; }
    void setReadonly(bool v) { readonly_ = v; }
    quellon::Variant items() const { return items_; }
    std::string selected() const { return selected_; }
    void setSelected(const std::string& value);
    void setRepeatCount(int32_t n);
    void setRepeatSelected(int32_t index, const std::string& selected);
    std::string getRepeatSelected(int32_t index);

private:
    bool isOption(const std::string& value);
    // The tag's option of that value; none for one the application added.
    std::pair<std::string, std::string>* tagOption(const std::string& value);

    bool enabled_ = true;
    bool translate_ = true;
    bool readonly_ = false;
    bool postOnChange_ = false;
    std::string selected_;
    int32_t size_ = 1;
    quellon::Variant items_;
    // The options as the tag gives them, value and caption: the items table
    // is the application's to fill, and what it adds is data.
    std::vector<std::pair<std::string, std::string>> tagOptions_;
    std::vector<std::string> repeatSelections_;
};
