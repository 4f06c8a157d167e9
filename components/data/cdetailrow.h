#pragma once
// TCDetailRow: one line of a detail form, a caption cell and a value cell.
// The value cell takes the caption cell's settings; the row registers with
// the detail once both cells are there.
#include <string>

#include "components/data/data_component.h"
#include "components/data/data_faces.h"

class TCDetailRow final : public TDataComponent, public IBindValues {
public:
    TCDetailRow();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams, quellon::InOut<std::string> replaceText) override;
    std::string getResponse() override { return {}; }
    bool visible() override;
    void setVisible(bool v);
    void registerCell(const quellon::Variant& cell, bool header);
    quellon::Variant headerCell() const { return captionCell_; }
    quellon::Variant dataCell() const { return valueCell_; }
    quellon::Variant getBindValue(const std::string& bindKey, int32_t row) override;

private:
    bool registered_ = false;
    quellon::Variant captionCell_, valueCell_, parent_;
};
