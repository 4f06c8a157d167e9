#pragma once
// TCCell: one field of an ERP record, as its caption (from the texts) or its
// value (from the data component above it, formatted by the localizer). A
// value cell linked to a header cell takes its column's settings from it;
// an access-level format may hide the cell or choose its format.
#include <string>

#include "components/basic/localizer_format.h"
#include "components/data/data_component.h"
#include "components/data/data_faces.h"

class TCCell final : public TDataComponent, public ICellColumn {
public:
    TCCell();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void onHTMLTagInit(const std::string& tagString, const quellon::Variant& tagParams);
    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams, quellon::InOut<std::string> replaceText) override;
    std::string getResponse() override { return {}; }

    // A value cell linked to a header cell reads and sets these in it.
    std::string messageReceiver() override;
    void setMessageReceiver(const std::string& receiver) override;
    bool visible() override;
    void setVisible(bool v) override;
    bool isHeader() const { return header_; }
    std::string bindKey() override;
    void setBindKey(const std::string& key) override;
    void setHeaderCell(const quellon::Variant& cell);
    void setDataCell(const quellon::Variant& cell);
    std::string accessLevelFormat() override;
    void setAccessLevelFormat(const std::string& format) override;
    // Whether the cell (or its header cell) has an access-level format, without copying it.
    bool hasAccessLevels() override;
    void setUserComponent(const quellon::Variant& user) override;
    std::string format() override;
    void setFormat(const std::string& format) override;
    void updateParams(const quellon::Variant& params);
    std::string value();

private:
    std::string captionText();
    std::string valueText();
    std::string accessValue();
    ILocalizerFormat& localizer();

    bool valueVisible_ = true;
    bool header_ = false;
    std::string format_, textPrefix_, accessLevelFormat_;
    // A key put in place of the tag's makes a caption of data where the text manager has no text for it.
    TagText bindKey_;
    quellon::Variant dataCell_, params_;
    // The row above, the linked header cell and the localizer: a grid asks
    // each of them for every value cell of every row.
    quellon::Link<IBindValues> parent_;
    quellon::Link<ICellColumn> headerCell_;
    quellon::Link<ILocalizerFormat> localizer_;
};
