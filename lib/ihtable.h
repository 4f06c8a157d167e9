#pragma once
// The hash table's early-bound interface, for deliverables that hold a table
// created in this process. Members in slot order.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/factory.h"
#include "platform/automation/link.h"
#include "platform/automation/object.h"

class QUELLON_API IHTable {
public:
    virtual void clear() = 0;
    virtual void add(const std::string& key, const quellon::Variant& value) = 0;
    virtual quellon::Variant getValueByKey(std::string_view keyValue) = 0;
    virtual bool isAnyError() = 0;
    virtual std::string getErrorList() = 0;
    virtual quellon::Variant getValueByIndex(int32_t index) = 0;
    virtual int32_t count() = 0;
    virtual void deleteValueByKey(std::string_view key) = 0;
    virtual void deleteValueByIndex(int32_t index) = 0;
    virtual std::string getKeyByIndex(int32_t index) = 0;
    virtual int32_t getRefCount() = 0;

protected:
    ~IHTable() = default;
};

// A table of another process or class, called by name.
template <>
class quellon::ByName<IHTable> final : public IHTable {
public:
    explicit ByName(quellon::Object& o) : o_(o) {}
    void clear() override { o_.call("clear"); }
    void add(const std::string& key, const quellon::Variant& value) override { o_.call("add", {key, value}); }
    quellon::Variant getValueByKey(std::string_view keyValue) override { return o_.call("getValueByKey", {keyValue}); }
    bool isAnyError() override { return o_.call("isAnyError").toBool(); }
    std::string getErrorList() override { return o_.call("getErrorList").toText(); }
    quellon::Variant getValueByIndex(int32_t index) override { return o_.call("getValueByIndex", {index}); }
    int32_t count() override { return o_.call("count").toI4(); }
    void deleteValueByKey(std::string_view key) override { o_.call("deleteValueByKey", {key}); }
    void deleteValueByIndex(int32_t index) override { o_.call("deleteValueByIndex", {index}); }
    std::string getKeyByIndex(int32_t index) override { return o_.call("getKeyByIndex", {index}).toText(); }
    int32_t getRefCount() override { return o_.call("getRefCount").toI4(); }

private:
    quellon::Object& o_;
};

// How many times a table has been changed since it was made: whoever reads
// the same count twice knows that nobody changed the table in between.
class QUELLON_API ITableChanges {
public:
    virtual uint64_t changeCount() const = 0;

protected:
    ~ITableChanges() = default;
};

// For callers that fill or walk a table of many entries: room made once, and
// keys read in place instead of copied one by one.
class QUELLON_API ITableBulk {
public:
    // Room for more entries whose keys hold keyBytes bytes in all.
    virtual void reserve(size_t more, size_t keyBytes) = 0;
    // A hint that key is added or looked up soon (a few calls ahead).
    virtual void prefetch(std::string_view key) const = 0;
    // What getKeyByIndex answers for a valid position, without a copy; valid
    // until the table next changes. "" for a position out of range, which,
    // unlike getKeyByIndex, records no error.
    virtual std::string_view keyAt(int32_t index) const = 0;
    // A new table of the same entries (not the errors), made without
    // changing this table, so any number of threads may copy a table that
    // nobody changes. The copy shares the entries while shareEntries kept
    // them for sharing, until it changes; else it gets its own.
    virtual quellon::Ref<quellon::Object> copy() const = 0;
    // Keeps the entries where copies share them, for a table handed on only
    // as copies: its owner calls it once, before anyone else reads the table.
    virtual void shareEntries() = 0;

protected:
    ~ITableBulk() = default;
};

// A new table of these key/value pairs, in their order, with room for them
// and none to grow into: for a table that is kept long.
template <class Pairs>
quellon::Ref<quellon::Object> newTableOf(const Pairs& pairs) {
    quellon::Ref<quellon::Object> table = quellon::createObject("QApLib.HTable");
    size_t keyBytes = 0;
    for (const auto& pair : pairs) keyBytes += pair.first.size();
    quellon::Link<ITableBulk>(quellon::Variant(table))->reserve(std::size(pairs), keyBytes);
    for (const auto& [key, value] : pairs) table->call("add", {key, value});
    return table;
}

// By name there is no room to make nor place to fetch nor way to share: the
// hints do nothing, a key is read with getKeyByIndex, which records its error
// for a position out of range, and a copy is a table of this process filled
// entry by entry.
template <>
class quellon::ByName<ITableBulk> final : public ITableBulk {
public:
    explicit ByName(quellon::Object& o) : o_(o) {}
    void reserve(size_t, size_t) override {}
    void prefetch(std::string_view) const override {}
    std::string_view keyAt(int32_t index) const override {
        quellon::Variant args[1] = {index};
        key_ = o_.invokeByName("getKeyByIndex", quellon::MethodOrGet, args).toText();
        return key_;
    }
    quellon::Ref<quellon::Object> copy() const override {
        std::vector<std::pair<std::string, quellon::Variant>> entries(
            static_cast<size_t>(std::max(o_.call("count").toI4(), 0)));
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i] = {o_.call("getKeyByIndex", {static_cast<int32_t>(i)}).toText(),
                          o_.call("getValueByIndex", {static_cast<int32_t>(i)})};
        return newTableOf(entries);
    }
    void shareEntries() override {}

private:
    quellon::Object& o_;
    mutable std::string key_;
};
