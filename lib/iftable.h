#pragma once
// The field table's early-bound interface. Members in slot order.
#include <string>

#include "platform/automation/object.h"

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
