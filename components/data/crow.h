#pragma once
// The rows of a browse: the header row (TCHeaderRow), whose cells name the
// grid's columns, and the data row (TCRow), repeated once per record, whose
// cells take their values through it from the browse.
#include <string>

#include "components/data/data_component.h"
#include "components/data/data_faces.h"

class TRowBase : public TDataComponent {
public:
    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    std::string getResponse() override { return {}; }
    // A cell that registered before keeps its first place.
    void registerCell(const quellon::Variant& cell, const quellon::Variant& header);
    quellon::Variant cells() const { return cells_; }

protected:
    explicit TRowBase(std::string className);
    bool holdsCell(const quellon::Variant& cell);
    // INIT_LINKS: finds the browse and registers with it; answers the style formatter.
    quellon::Variant registerWithParent(bool isHeader, const char* source, const char* rowClass);
    void releaseRow();

    quellon::Variant cells_;
    int32_t cellCounter_ = 0;
    // The browse above: the data row's cells read every repeat's values through it.
    quellon::Link<IBindValues> parent_;
};

class TCHeaderRow final : public TRowBase {
public:
    TCHeaderRow();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void processMessage(const quellon::Variant& mess) override;
    void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams, quellon::InOut<std::string> replaceText) override;
};

class TCRow final : public TRowBase, public IBindValues {
public:
    TCRow();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void processMessage(const quellon::Variant& mess) override;
    void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams, quellon::InOut<std::string> replaceText) override;
    quellon::Variant getBindValue(const std::string& bindKey, int32_t row) override;
    // Pairs the n-th value cell with the n-th header cell.
    void setHeaderCells(const quellon::Variant& headerCells);

private:
    // What the style formatter adds to this repeat's row tag.
    std::string formatterAttributes();

    quellon::Variant styleFormatter_;
};
