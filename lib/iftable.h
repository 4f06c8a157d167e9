#pragma once
// The field table's early-bound interface. Members in slot order.
#include <string>

#include "platform/automation/link.h"
#include "platform/automation/object.h"
#include "platform/text/casefold.h"

class QUELLON_API IFTable {
public:
    virtual void clear() = 0;
    virtual void defineColumns(const quellon::Variant& fields) = 0;
    virtual void add(const quellon::Variant& values) = 0;
    virtual void defineKey(const std::string& keyName) = 0;
    virtual quellon::Variant getFieldByKey(const quellon::Variant& keyValue, const std::string& fieldName) = 0;
    virtual bool isAnyError() = 0;
    virtual std::string getErrorList() = 0;
    virtual void fillFromStrings(const std::string& strings) = 0;
    virtual int32_t count() = 0;
    virtual quellon::Variant getFieldByIndex(int32_t index, const std::string& fieldName) = 0;
    virtual int32_t columnCount() = 0;
    virtual std::string getColNameByIndex(int32_t index) = 0;
    virtual void deleteByIndex(int32_t index) = 0;
    virtual void deleteByKey(const quellon::Variant& keyValue) = 0;
    virtual void setFieldByIndex(int32_t index, const std::string& fieldName, const quellon::Variant& value) = 0;
    virtual void setFieldByKey(const std::string& key, const std::string& fieldName, const quellon::Variant& value) = 0;
    virtual int32_t getRefCount() = 0;
    // The position of the column that getFieldByIndex finds by that name; -1 when none.
    virtual int32_t columnIndex(const std::string& fieldName) = 0;
    // getFieldByIndex by a column's position, read in place: null where that answers Empty.
    // Valid until the table changes.
    virtual const quellon::Variant* fieldAt(int32_t index, int32_t column) = 0;
    // A row of n Empty values from index 1 for add: the array of a row that the
    // last clear dropped where one of that size is left, else a new one.
    virtual quellon::Variant newRow(int32_t n) = 0;

protected:
    ~IFTable() = default;
};

// A field table of another process or class, called by name. What it cannot
// ask by name it works out from what it can: a column's position from the
// column names, a field by position through its column's name, a new row as
// a new array.
template <>
class quellon::ByName<IFTable> final : public IFTable {
public:
    explicit ByName(quellon::Object& o) : o_(o) {}
    void clear() override { o_.call("clear"); }
    void defineColumns(const quellon::Variant& fields) override { o_.call("defineColumns", {fields}); }
    void add(const quellon::Variant& values) override { o_.call("add", {values}); }
    void defineKey(const std::string& keyName) override { o_.call("defineKey", {keyName}); }
    quellon::Variant getFieldByKey(const quellon::Variant& keyValue, const std::string& fieldName) override {
        return o_.call("getFieldByKey", {keyValue, fieldName});
    }
    bool isAnyError() override { return o_.call("isAnyError").toBool(); }
    std::string getErrorList() override { return o_.call("getErrorList").toText(); }
    void fillFromStrings(const std::string& strings) override { o_.call("fillFromStrings", {strings}); }
    int32_t count() override { return o_.call("count").toI4(); }
    quellon::Variant getFieldByIndex(int32_t index, const std::string& fieldName) override {
        return o_.call("getFieldByIndex", {index, fieldName});
    }
    int32_t columnCount() override { return o_.call("columnCount").toI4(); }
    std::string getColNameByIndex(int32_t index) override { return o_.call("getColNameByIndex", {index}).toText(); }
    void deleteByIndex(int32_t index) override { o_.call("deleteByIndex", {index}); }
    void deleteByKey(const quellon::Variant& keyValue) override { o_.call("deleteByKey", {keyValue}); }
    void setFieldByIndex(int32_t index, const std::string& fieldName, const quellon::Variant& value) override {
        o_.call("setFieldByIndex", {index, fieldName, value});
    }
    void setFieldByKey(const std::string& key, const std::string& fieldName, const quellon::Variant& value) override {
        o_.call("setFieldByKey", {key, fieldName, value});
    }
    int32_t getRefCount() override { return o_.call("getRefCount").toI4(); }
    int32_t columnIndex(const std::string& fieldName) override {
        const int32_t n = columnCount();
        for (int32_t i = 0; i < n; ++i)
            if (quellon::text::iequals(getColNameByIndex(i), fieldName)) return i;
        return -1;
    }
    const quellon::Variant* fieldAt(int32_t index, int32_t column) override {
        if (column < 0) return nullptr;
        field_ = getFieldByIndex(index, getColNameByIndex(column));
        return field_.isEmpty() ? nullptr : &field_;
    }
    quellon::Variant newRow(int32_t n) override { return quellon::Variant(quellon::SafeArray::vector(1, n)); }

private:
    quellon::Object& o_;
    quellon::Variant field_;
};
