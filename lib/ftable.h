#pragma once
// TFTable: rows with named columns and one key column; the calculation table
// of module commands and the result table of the data components.
#include <string>
#include <vector>

#include "lib/iftable.h"
#include "lib/keyed_list.h"
#include "lib/table_state.h"
#include "platform/automation/by_value.h"
#include "platform/automation/classinfo.h"

// Crosses to other processes by value.
class TFTable final : public quellon::Object, public IFTable, public quellon::ByValue {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void clear() override;
    void defineColumns(const quellon::Variant& fields) override;
    void add(const quellon::Variant& values) override;
    void defineKey(const std::string& keyName) override;
    quellon::Variant getFieldByKey(const quellon::Variant& keyValue, const std::string& fieldName) override;
    bool isAnyError() override { return !errors_.empty(); }
    std::string getErrorList() override;
    void fillFromStrings(const std::string& strings) override;
    int32_t count() override { return keys_.count(); }
    quellon::Variant getFieldByIndex(int32_t index, const std::string& fieldName) override;
    int32_t columnCount() override { return static_cast<int32_t>(columns_.size()); }
    std::string getColNameByIndex(int32_t index) override;
    void deleteByIndex(int32_t index) override;
    void deleteByKey(const quellon::Variant& keyValue) override;
    void setFieldByIndex(int32_t index, const std::string& fieldName, const quellon::Variant& value) override;
    void setFieldByKey(const std::string& key, const std::string& fieldName, const quellon::Variant& value) override;
    int32_t getRefCount() override { return refCount(); }
    int32_t columnIndex(const std::string& fieldName) override { return columnOf(fieldName); }
    const quellon::Variant* fieldAt(int32_t index, int32_t column) override;
    quellon::Variant newRow(int32_t n) override;

    quellon::Variant saveValue() const override;
    void loadValue(const quellon::Variant& state) override;
    void takeValue(quellon::Variant&& state) override;

private:
    int32_t columnOf(std::string_view name) const;
    // The row of a slot and the element of a column in it; nullptr when either is missing.
    quellon::Variant* field(int32_t slot, std::string_view fieldName);
    const quellon::Variant* field(int32_t slot, int32_t column) const;
    void deleteAt(int32_t pos);
    // The parts of a saved state after the keys and rows.
    void loadRest(const std::vector<quellon::Variant>& parts);

    std::vector<std::string> columns_;
    std::string keyName_;
    int32_t keyColumn_ = 0;
    KeyedList keys_;
    table_state::Slots rows_;  // slot n lives at n - 1
    // Arrays of rows that clear dropped, their values released, for newRow:
    // a table filled again a page at a time would otherwise free them all and
    // make them anew. At most keptRows are kept.
    std::vector<quellon::Variant> spare_;
    static constexpr size_t keptRows = 256;
    std::vector<std::string> errors_;
};
