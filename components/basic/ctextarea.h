/*
 * Declares the text area's state and the accessors that scripts and other components use. The
 * plain response is the repeat response with an empty index, so both share one way of writing the
 * markup. Setters for text, rows and columns also send events, while those for readonly, enabled
 * and the class just store the value.
 */
#pragma once
// TCTextArea: a multi-line text input; its repeat texts are numbered 1 to
// repeatCount and a repeat is addressed by the last number of its index.
#include "components/basic/component.h"

class TCTextArea final : public TComponent {
public:
    TCTextArea();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    std::string getResponse() override { return getResponseRepeat(""); }
    std::string getResponseRepeat(const std::string& index) override;
    // Asked again at each post, so a change of access level takes effect without touching the
    // flag.
    bool enabled() { return enabled_ && levelAllows(enabledAccessLevel_); }
    void setEnabled(bool v) { enabled_ = v; }
    std::string text() const { return text_; }
    void setText(const std::string& t);
    bool readonly() const { return readonly_; }
    void setReadonly(bool v) { readonly_ = v; }
    int32_t rows() const { return rows_; }
    void setRows(int32_t n);
    int32_t cols() const { return cols_; }
    void setCols(int32_t n);
    void setRepeatCount(int32_t n);
    std::string getRepeatText(int32_t index);
    void setRepeatText(int32_t index, const std::string& t);
    std::string cssClass() const { return cssClass_.text; }
    void setCssClass(const std::string& v) { cssClass_ = {v, true}; }

private:
    bool readonly_ = false;
    bool enabled_ = true;
    TagText cssClass_;
    std::string wrap_, text_;
    int32_t rows_ = 2;
    int32_t cols_ = 20;
    // Holds max(repeatCount, 0) entries after setRepeatCount; repeat n is entry n - 1.
    std::vector<std::string> repeatTexts_;
};
