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
// The elements of a one-dimensional array.
std::optional<std::vector<Variant>> readVector(const Variant& values);
// The elements of a two-dimensional array, in row order.
std::optional<std::vector<Variant>> readMatrix(const Variant& values);
// A field number: any number kind, taken as an integer.
std::optional<int32_t> readFieldNumber(const Variant& v);

}  // namespace quellon::cfgate
