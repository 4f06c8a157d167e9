#pragma once
// TCheckBoxBase: the state model both check boxes share: a checked and an
// enabled state per repeat index, the seeding of a repeat from the state
// outside any repeat, and the rule by which a post changes a state.
#include "components/basic/component.h"

class TCheckBoxBase : public TComponent {
public:
    bool checked();
    void setChecked(bool v);
    bool enabled();
    void setEnabled(bool v);
    void setRepeatIndex(const std::string& index) override;
    bool getRepeatChecked(const std::string& index);
    void setRepeatChecked(const std::string& index, bool checked);
    bool getRepeatEnabled(const std::string& index);
    void setRepeatEnabled(const std::string& index, bool enabled);
    std::string text() const { return text_; }
    void setText(const std::string& t);
    bool translate() const { return translate_; }
    void setTranslate(bool v) { translate_ = v; }

protected:
    using TComponent::TComponent;

    // The parameters both read, in their order, from visible to the two tables.
    void initState(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    // A post asks for state s of a repeat ("" outside any repeat).
    void applyPostedState(const std::string& index, bool s);
    // The caption written after the box.
    std::string caption() { return shownText(text_, translate_, text_ == templateText_); }
    void linkOrRelease(int32_t id);

    bool readonly_ = false;
    bool translate_ = true;
    std::string text_, templateText_;
    quellon::Variant checkedStates_;
    quellon::Variant enabledStates_;
};
