#pragma once
// TCLangPanel: one picture button per language of its template; a click on
// another language than the current one switches the session's localizer.
#include <utility>

#include "components/basic/component.h"

class TCLangPanel final : public TComponent {
public:
    TCLangPanel();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void onHTMLTagInit(const std::string& tagString, const quellon::Variant& tagParams);
    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    bool visible() override { return visible_; }
    void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams, quellon::InOut<std::string> replaceText) override;
    std::string getResponse() override { return {}; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool v) { enabled_ = v; }
    bool showHint() const { return showHint_; }
    void setShowHint(bool v) { showHint_ = v; }

private:
    std::string imageOf(const std::string& code) const;

    bool enabled_ = true;
    bool showHint_ = false;
    std::vector<std::pair<std::string, std::string>> languages_;  // code and image path, in template order
    quellon::Variant localizer_;
};
