#pragma once
// TCCell: one field of an ERP record, as its caption (from the texts) or its
// value (from the data component above it, formatted by the localizer). A
// value cell linked to a header cell takes its column's settings from it;
// an access-level format may hide the cell or choose its format.
#include <string>

#include "components/data/data_component.h"

class ILocalizerFormat;

class TCCell final : public TDataComponent {
public:
    TCCell();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void onHTMLTagInit(const std::string& tagString, const quellon::Variant& tagParams);
    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess);
    void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams, quellon::InOut<std::string> replaceText);
    std::string getResponse() { return {}; }

    std::string messageReceiver();
    void setMessageReceiver(const std::string& receiver);
    bool visible();
    void setVisible(bool v);
    bool isHeader() const { return header_; }
    std::string bindKey();
    void setBindKey(const std::string& key);
    void setHeaderCell(const quellon::Variant& cell);
    void setDataCell(const quellon::Variant& cell);
    std::string accessLevelFormat();
    void setAccessLevelFormat(const std::string& format);
    void setUserComponent(const quellon::Variant& user);
    std::string format();
    void setFormat(const std::string& format);
    void updateParams(const quellon::Variant& params);
    std::string value();

private:
    // The linked header cell, when there is one.
    quellon::Object* header() const { return headerObject_; }
    // The same when it is a cell of this class, which is then called directly: a grid asks its header
    // cells for every value cell of every row.
    TCCell* headerCell() const { return headerOwn_; }
    // Takes the two above from headerCell_, whenever that changes.
    void linkHeader();
    // Whether the cell (or its header cell) has an access-level format, without copying it.
    bool hasAccessLevels();
    std::string captionText();
    std::string valueText();
    std::string accessValue();
    quellon::Object& localizer();

    bool valueVisible_ = true;
    bool header_ = false;
    std::string format_, bindKey_, textPrefix_, accessLevelFormat_;
    quellon::Variant localizer_, parent_, headerCell_, dataCell_, params_;
    quellon::Object* headerObject_ = nullptr;
    TCCell* headerOwn_ = nullptr;
    // The object localizer_ holds, once it was asked for: every value cell of every row formats.
    quellon::Object* localizerObject_ = nullptr;
    // Its early-bound formatting, when it is a localizer of this process.
    ILocalizerFormat* localizerFormat_ = nullptr;
};
