#pragma once
// TCNavigatorPanel: four image buttons that move a key set by key or by
// page, the position and the count, and translated texts, rendered from the
// panel's own template.
#include <string>

#include "components/data/data_component.h"

class TCNavigatorPanel final : public TDataComponent {
public:
    TCNavigatorPanel();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams, quellon::InOut<std::string> replaceText) override;
    std::string getResponse() override { return {}; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool v) { enabled_ = v; }
    std::string keyset() const { return keysetName_; }
    void setKeyset(const std::string& name);
    bool stepByPage() const { return stepByPage_; }
    void setStepByPage(bool v) { stepByPage_ = v; }
    bool translate() const { return translate_; }
    void setTranslate(bool v) { translate_ = v; }
    // Neither repeats: the count is none and a repeat's index is let go.
    int32_t repeatCount() const override { return 0; }
    void ignoreRepeatCount(int32_t) {}
    std::string noRepeatIndex() const { return {}; }
    void setRepeatIndex(const std::string&) override {}

    enum Image { Prev, PrevDisabled, Next, NextDisabled, First, FirstDisabled, Last, LastDisabled, ImageCount };
    template <Image I>
    std::string image() const {
        return images_[I].text;
    }
    template <Image I>
    void setImage(const std::string& path) {
        images_[I] = {path, true};
    }

private:
    bool canMovePrev();
    bool canMoveNext();
    // Moves the key set for button 1 to 4 and tells the receiver.
    void navigate(int32_t button);
    std::string button(const char* word, const char* hintSuffix, bool canMove, Image active, Image disabled);
    std::string position(const char* byPage, const char* byKey);

    bool enabled_ = true;
    bool translate_ = true;
    bool showHint_ = false;
    bool stepByPage_ = false;
    std::string keysetName_;
    quellon::Variant keyset_;
    TagText images_[ImageCount];
    std::string imageAlign_;
};
