#pragma once
// TCDetail: the fields of the key set's current record as a form. It makes
// one cell per "header"/"value" key of its own template, takes detail rows
// that register with it, and reads the record before each rendering.
#include <string>

#include "components/data/data_faces.h"
#include "components/data/data_source.h"

class TCDetail final : public TDataSource, public IBindValues {
public:
    TCDetail();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void onHTMLTagInit(const std::string& tagString, const quellon::Variant& tagParams);
    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams, quellon::InOut<std::string> replaceText) override;
    void registerRow(const quellon::Variant& row);
    void load() override;
    quellon::Variant getBindValue(const std::string& bindKey, int32_t row) override;
    void putUser(const std::string& name);

protected:
    bool hasData() const override { return fieldValues_.isObject() && fieldValues_.object(); }
    const char* positionMember() const override { return "keyIndex"; }

private:
    void makeCell(const std::string& tagString, const quellon::Variant& tagParams, const std::string& key, bool valueTag);
    quellon::Variant fieldList();
    void release();

    quellon::Variant rows_, cells_, fieldValues_;
    bool userApplied_ = false;
};
