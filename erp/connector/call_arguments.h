#pragma once
// The argument shapes of the record and document members, read from the
// automation values the callers pass. Each reader answers nullopt for a value
// of the wrong shape; the member turns that into its argument error.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/variant.h"

namespace quellon::cfgate {

struct FieldFilter {
    int32_t field = 0;
    std::string oemExpression;
};

// C/FRONT takes a filter expression of at most this many OEM bytes.
constexpr size_t maxFilterBytes = 5119;

// Empty, or a one-dimensional array of two-element arrays (field number, expression).
std::optional<std::vector<FieldFilter>> readFilters(const Variant& filters);
// Empty, or a one-dimensional array of field numbers (Columns, Key, document columns).
std::optional<std::vector<int32_t>> readFieldNumbers(const Variant& fields);
// A two-dimensional array whose elements in row order are n field numbers, then their n values.
std::optional<std::vector<std::pair<int32_t, Variant>>> readFieldValues(const Variant& values);
// One record set that a write changes: the records its filters select, in the order of its key,
// each given a row of values (the fields' columns in the order of fields); or, without values, the
// records its filters select deleted.
struct RecordsWrite {
    int32_t table = 0;
    std::vector<FieldFilter> filters;
    std::vector<int32_t> key;
    std::vector<int32_t> fields;
    std::vector<std::vector<Variant>> rows;
    bool deletes = false;
};
// A two-dimensional array [0..3, writes]: per column the table number, the filters, the values (a
// two-dimensional array: row 0 the field numbers, then a row of values per record; Empty for a
// deletion) and the key.
std::optional<std::vector<RecordsWrite>> readRecordsWrites(const Variant& writes);
// The elements of a one-dimensional array.
std::optional<std::vector<Variant>> readVector(const Variant& values);
// The elements of a two-dimensional array, in row order.
std::optional<std::vector<Variant>> readMatrix(const Variant& values);
// A field number: any number kind, taken as an integer.
std::optional<int32_t> readFieldNumber(const Variant& v);

}  // namespace quellon::cfgate
