#pragma once
// New document numbers: from the number series lines (table 309), or, for the
// old ERP version, from a field of a record that keeps the last number used.
#include <cstdint>
#include <optional>
#include <string>

#include "erp/connector/operation.h"

namespace quellon::cfgate {

// The number after `last`: its last run of digits raised by the increment,
// keeping the run's width (padded with "0", never cut). "" when `last` holds
// no digit or the run would drop below zero.
std::string nextNumber(const std::string& last, int64_t increment);

// Whether an ending number admits the new number: empty, or at least as
// long and not smaller byte by byte.
bool withinEndingNumber(const std::string& newNumber, const std::string& endingNumber);

// The series code as a filter literal: C/FRONT matches it as it stands,
// wildcards and operators included.
std::string filterLiteral(const std::string& oemCode);

// Table 309 mode: takes the next number of the series line valid today.
// nullopt on failure (logged); raises ConnectorError(4005) when the line has no number left.
std::optional<std::string> takeSeriesNumber(const Operation& op, const TableScope& lines,
                                            const std::string& seriesCode);

// Old-version mode: the first record of `table` keeps the last number in `field`.
std::optional<std::string> takeRecordNumber(const Operation& op, const TableScope& table, int32_t field);

// "table field" with a blank, "." or "," between the two whole numbers.
std::optional<std::pair<int32_t, int32_t>> parseNumberSource(const std::string& seriesCode);

}  // namespace quellon::cfgate
