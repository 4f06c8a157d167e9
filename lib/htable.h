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
    bool isAnyError() override { return rare_ && !rare_->errors.empty(); }
    std::string getErrorList() override;
    quellon::Variant getValueByIndex(int32_t index) override;
    int32_t count() override { return entries().keys.count(); }
    void deleteValueByKey(std::string_view key) override;
    void deleteValueByIndex(int32_t index) override;
    std::string getKeyByIndex(int32_t index) override;
    int32_t getRefCount() override { return refCount(); }
    uint64_t changeCount() const override { return changes_; }
    void reserve(size_t more, size_t keyBytes) override;
    void prefetch(std::string_view key) const override { entries().keys.prefetch(key); }
    std::string_view keyAt(int32_t index) const override {
        const KeyedList& keys = entries().keys;
        return keys.validPosition(index) ? KeyedList::prefixOf(keys.key(index)) : std::string_view();
    }
    quellon::Ref<quellon::Object> copy() const override;
    void shareEntries() override;

    quellon::Variant saveValue() const override;
    void loadValue(const quellon::Variant& state) override;
    void takeValue(quellon::Variant&& state) override;

private:
    struct Entries {
        KeyedList keys;
        table_state::Slots values;  // slot n lives at n - 1
    };
    // What few tables have: errors, or entries shared with the copies of a
    // table kept for copying, none of which has changed since. Null while
    // there is neither: a session keeps hundreds of tables.
    struct Rare {
        std::vector<std::string> errors;
        std::shared_ptr<const Entries> shared;
    };

    const Entries& entries() const { return rare_ && rare_->shared ? *rare_->shared : own_; }
    // The entries to change, made this table's own first if they are shared.
    Entries& change();
    // The entries replaced whole: shared ones are let go, not copied.
    Entries& replace();
    Rare& rare();
    void fail(const char* prefix, int32_t index);
    const std::vector<std::string>& errors() const;
    void setErrors(std::vector<std::string>&& errors);

    Entries own_;  // empty while the entries are shared
    std::unique_ptr<Rare> rare_;
    uint64_t changes_ = 0;  // every member that changes the keys, the values or the errors counts
};
