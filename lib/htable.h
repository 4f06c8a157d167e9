#pragma once
// THTable: the ordered key/value table passed between all deliverables. It
// never raises: failures are collected in its error list.
#include <memory>
#include <string>
#include <vector>

#include "lib/ihtable.h"
#include "lib/keyed_list.h"
#include "lib/table_state.h"
#include "platform/automation/by_value.h"
#include "platform/automation/classinfo.h"

// Crosses to other processes by value.
class THTable final : public quellon::Object, public IHTable, public ITableChanges, public ITableBulk, public quellon::ByValue {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void clear() override;
    void add(const std::string& key, const quellon::Variant& value) override;
    quellon::Variant getValueByKey(std::string_view keyValue) override;
    bool isAnyError() override { return errors_ != nullptr; }
    std::string getErrorList() override;
    quellon::Variant getValueByIndex(int32_t index) override;
    int32_t count() override { return keys_.count(); }
    void deleteValueByKey(std::string_view key) override;
    void deleteValueByIndex(int32_t index) override;
    std::string getKeyByIndex(int32_t index) override;
    int32_t getRefCount() override { return refCount(); }
    uint64_t changeCount() const override { return changes_; }
    void reserve(size_t more, size_t keyBytes) override;
    void prefetch(std::string_view key) const override { keys_.prefetch(key); }
    std::string_view keyAt(int32_t index) const override {
        return keys_.validPosition(index) ? KeyedList::prefixOf(keys_.key(index)) : std::string_view();
    }

    quellon::Variant saveValue() const override;
    void loadValue(const quellon::Variant& state) override;
    void takeValue(quellon::Variant&& state) override;

private:
    void fail(const char* prefix, int32_t index);
    const std::vector<std::string>& errors() const;
    void setErrors(std::vector<std::string>&& errors);

    KeyedList keys_;
    table_state::Slots values_;  // slot n lives at n - 1
    // Null while there is none: most tables never fail, and a session keeps hundreds.
    std::unique_ptr<std::vector<std::string>> errors_;
    uint64_t changes_ = 0;  // every member that changes the keys, the values or the errors counts
};
