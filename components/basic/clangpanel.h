#pragma once
// TCLangPanel: one picture button per language of its template; a click on
// another language than the current one switches the session's localizer.
// Its template's "language" tag writes the language the page is drawn in into
// the page, so that what the page posts is read in that language (the
// localizer's postLanguage), whichever button was pressed and whatever another
// window of the session switched to since; a session that begins with such a
// post (the one before had ended) goes on in that language.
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
    void beginRequest(const quellon::Variant& mess);

    bool enabled_ = true;
    bool showHint_ = false;
    std::vector<std::pair<std::string, std::string>> languages_;  // code and image path, in template order
    quellon::Variant localizer_;
    bool answered_ = false;  // a browser's request has come (a session's made-up first one is no browser's)
};
