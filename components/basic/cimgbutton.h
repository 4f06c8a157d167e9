/*
 * Declares a button whose look and visibility can change after init. The three texts that reach
 * the tag are held as TagText: the setters store them with a true flag, while init leaves the flag
 * at its default, so shownText can tell the two apart. Both response methods end in
 * getResponseRepeat, where an empty index means outside any repeat.
 */
#pragma once
// TCImgButton: a picture that posts the page; a click becomes CLICK for the
// message receiver and, when one is named, a focus request for another component.
#include "components/basic/component.h"

class TCImgButton final : public TComponent {
public:
    TCImgButton();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    bool visible() override;
    void setVisible(bool v);
    // The switch and the access level must both allow it; setEnabled(true) cannot lift a level
    // that forbids the button.
    bool enabled() { return enabled_ && levelAllows(enabledAccessLevel_); }
    void setEnabled(bool v) { enabled_ = v; }
    bool showHint() const { return showHint_; }
    void setShowHint(bool v) { showHint_ = v; }
    std::string getResponse() override { return getResponseRepeat(""); }
    std::string getResponseRepeat(const std::string& index) override;
    std::string imageAlign() const { return imageAlign_.text; }
    void setImageAlign(const std::string& v) { imageAlign_ = {v, true}; }
    void setRepeatVisible(const std::string& index, bool visible);
    bool getRepeatVisible(const std::string& index);
    std::string enabledImage() const { return enabledImage_.text; }
    void setEnabledImage(const std::string& v) { enabledImage_ = {v, true}; }
    std::string disabledImage() const { return disabledImage_.text; }
    void setDisabledImage(const std::string& v) { disabledImage_ = {v, true}; }

private:
    bool enabled_ = true;
    bool showHint_ = false;
    // Repeat index to bool, plus the "default" entry.
    quellon::Variant visibility_;
    TagText enabledImage_, disabledImage_, imageAlign_;
    // Empty when no component is to get the focus on a click.
    std::string focusReceiver_;
};
