#pragma once
// TCPanel: the container component. Its HTML is its template as the session
// renders it; it adds translated texts with an optional focus link, the hidden
// field that reports the link's target, and the access checks for frame and focus.
#include "components/basic/component.h"

class TCPanel final : public TComponent {
public:
    TCPanel();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams, quellon::InOut<std::string> replaceText) override;
    std::string getResponse() override { return {}; }
    std::string getResponseRepeat(const std::string&) override { return {}; }
    int32_t eSetFrameIDAccessLevel() const { return eSetFrameIDAccessLevel_; }
    void setESetFrameIDAccessLevel(int32_t v) { eSetFrameIDAccessLevel_ = v; }
    int32_t eSetFocusAccessLevel() const { return eSetFocusAccessLevel_; }
    void setESetFocusAccessLevel(int32_t v) { eSetFocusAccessLevel_ = v; }
    bool canESetFrameID() { return levelAllows(eSetFrameIDAccessLevel_); }
    bool canESetFocus() { return levelAllows(eSetFocusAccessLevel_); }

private:
    std::string underscoredName() const;
    std::string withFocusLink(const std::string& key, std::string t);

    int32_t eSetFrameIDAccessLevel_ = -1;
    int32_t eSetFocusAccessLevel_ = -1;
    bool linkFieldWritten_ = false;
};
