/*
 * Adds to the shared check box state of TCheckBoxBase the four pictures, one for each mix of
 * checked and enabled, and the hint switch. init fills them, the setters may replace them later,
 * and the next getResponseRepeat draws with whatever is set by then.
 */
#pragma once
// TCCheckBox: an on/off state shown as a clickable picture and its caption;
// a click posts the page and turns the state that a hidden field carried over.
#include "components/basic/checkbox_base.h"

class TCCheckBox final : public TCheckBoxBase {
public:
    TCCheckBox();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    // An empty index stands for the box outside any repeat, whose state is kept under "default".
    std::string getResponse() override { return getResponseRepeat(""); }
    std::string getResponseRepeat(const std::string& index) override;
    std::string checkedImage() const { return checkedImage_.text; }
    // The true marks a picture set at run time; init does not set this mark.
    void setCheckedImage(const std::string& v) { checkedImage_ = {v, true}; }
    std::string uncheckedImage() const { return uncheckedImage_.text; }
    void setUncheckedImage(const std::string& v) { uncheckedImage_ = {v, true}; }
    std::string checkedDisabledImage() const { return checkedDisabledImage_.text; }
    void setCheckedDisabledImage(const std::string& v) { checkedDisabledImage_ = {v, true}; }
    std::string uncheckedDisabledImage() const { return uncheckedDisabledImage_.text; }
    void setUncheckedDisabledImage(const std::string& v) { uncheckedDisabledImage_ = {v, true}; }
    bool showHint() const { return showHint_; }
    void setShowHint(bool v) { showHint_ = v; }

private:
    bool showHint_ = false;
    TagText checkedImage_, uncheckedImage_, checkedDisabledImage_, uncheckedDisabledImage_;
};
