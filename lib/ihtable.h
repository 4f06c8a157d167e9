#pragma once
// The hash table's early-bound interface, for deliverables that hold a table
// created in this process. Members in slot order.
#include <cstdint>
#include <string>
#include <string_view>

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

// How many times a table has been changed since it was made: whoever reads
// the same count twice knows that nobody changed the table in between.
class QUELLON_API ITableChanges {
public:
    virtual uint64_t changeCount() const = 0;

protected:
    ~ITableChanges() = default;
};
