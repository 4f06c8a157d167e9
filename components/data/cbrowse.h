#pragma once
// TCBrowse: one page of ERP records as a grid. Its header row names the
// columns, its data row repeats once per record; before each rendering it
// reads the current page's records from the module host.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "components/data/data_faces.h"
#include "components/data/data_source.h"
#include "lib/iftable.h"

class TCBrowse final : public TDataSource, public IBindValues {
public:
    TCBrowse();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    quellon::Variant registerRow(const quellon::Variant& row, bool isHeader);
    void load() override;
    quellon::Variant getBindValue(const std::string& bindKey, int32_t row) override;
    quellon::Variant getHeaderCell(const std::string& bindKey) { return cellOf(headerRow_, bindKey); }
    quellon::Variant getDataCell(const std::string& bindKey) { return cellOf(dataRow_, bindKey); }
    void putUser(const std::string& name);

    // The page's keys as one text for the data command, commas in keys made full stops.
    std::string prepareKeyset(std::span<const quellon::Variant> page);

protected:
    bool hasData() const override { return static_cast<bool>(resultTable_); }
    void setResultTable(quellon::Variant table);
    const char* positionMember() const override { return "pageIndex"; }

private:
    static quellon::Variant cellOf(const quellon::Variant& row, const std::string& bindKey);
    void setDataRowRepeat(int32_t n);
    quellon::Variant fieldList();
    // A read that brought no page of rows (it failed, or its answer is none or no table) shows none.
    void forgetRows();
    // Fills the result table from the module's answer, whose values it takes.
    void takeRows(quellon::SafeArray& answer, const quellon::Variant& fields);
    // A value of the answer as the page shows it, taken out of the answer into to.
    void takeValue(quellon::Variant& value, quellon::Variant& to);
    // The result table's column of a bind key, remembered for the table.
    int32_t columnOf(const std::string& bindKey);

    quellon::Variant headerRow_, dataRow_, styleFormatter_;
    bool dataRowShown_ = true;  // the data row's visibility as its template gives it
    // Every cell of every row reads it.
    quellon::Link<IFTable> resultTable_;
    // The columns of the bind keys asked for since the table was taken: every cell of every
    // row asks by key, and matching a key to a column compares it without regard to case.
    std::vector<std::pair<std::string, int32_t>> keyColumns_;
    bool cellsLinked_ = false;
    bool sawBytes_ = false;
};
