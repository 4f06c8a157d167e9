/*
 * Declares a panel component that keeps the key of one chosen item, and a separate list of chosen
 * keys for its repeats. Four picture texts cover the combinations of selected or not and enabled
 * or disabled. The items themselves live in a table that callers can reach through items(), while
 * the captions from the tags are held apart from it. Text for the page can be handed back through
 * the in-out replaceText of onHTMLTag, since getResponse has nothing to give.
 */
#pragma once
// TCRadioPanel: one choice out of several items. Its template names the
// items with radio tags; each renders as a clickable picture and a caption.
#include <utility>
#include <vector>

#include "components/basic/component.h"

class TCRadioPanel final : public TComponent {
public:
    TCRadioPanel();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void onHTMLTagInit(const std::string& tagString, const quellon::Variant& tagParams);
    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams, quellon::InOut<std::string> replaceText) override;
    // Yields an empty string, so a caller that asks the panel for its response gets no markup from
    // here.
    std::string getResponse() override { return {}; }
    // Two conditions must hold: the panel's own flag and the access level, so setEnabled(true) can
    // still leave it disabled.
    bool enabled() { return enabled_ && levelAllows(enabledAccessLevel_); }
    void setEnabled(bool v) { enabled_ = v; }
    bool showHint() const { return showHint_; }
    void setShowHint(bool v) { showHint_ = v; }
    bool translate() const { return translate_; }
    void setTranslate(bool v) { translate_ = v; }
    std::string selectedImage() const { return selectedImage_.text; }
    // The setter stores true beside the text, and the getter hands back the text without that
    // mark.
    void setSelectedImage(const std::string& v) { selectedImage_ = {v, true}; }
    std::string unselectedImage() const { return unselectedImage_.text; }
    void setUnselectedImage(const std::string& v) { unselectedImage_ = {v, true}; }
    std::string selectedDisabledImage() const { return selectedDisabledImage_.text; }
    void setSelectedDisabledImage(const std::string& v) { selectedDisabledImage_ = {v, true}; }
    std::string unselectedDisabledImage() const { return unselectedDisabledImage_.text; }
    void setUnselectedDisabledImage(const std::string& v) { unselectedDisabledImage_ = {v, true}; }
    std::string selected() const { return selected_; }
    void setSelected(const std::string& key);
    quellon::Variant items() const { return items_; }
    void setRepeatCount(int32_t n);
    std::string getRepeatSelected(int32_t index);
    void setRepeatSelected(int32_t index, const std::string& selected);

private:
    // The caption that the item's radio tag gives; the items table is the
    // application's to change, and a caption put there is data.
    std::string tagCaption(const std::string& key) const;

    bool enabled_ = true;
    bool translate_ = true;
    bool readonly_ = false;
    bool showHint_ = false;
    std::string selected_;
    TagText selectedImage_, unselectedImage_, selectedDisabledImage_, unselectedDisabledImage_;
    quellon::Variant items_;
    // Key and caption pairs in a vector, which keeps them in the order they were added.
    std::vector<std::pair<std::string, std::string>> tagCaptions_;
    std::vector<std::string> repeatSelections_;
};
