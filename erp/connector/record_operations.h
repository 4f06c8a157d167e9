#pragma once
// The record members' work, once their arguments are read: each runs in the
// operation frame and answers its return code.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "erp/connector/call_arguments.h"
#include "erp/connector/operation.h"

namespace quellon::cfgate {

// [field index, 5]: field number, name, class, attribute, size.
int32_t getTableInfo(const Operation& op, int32_t table, Variant& result);
// One record's columns, found by "-" (first) or "+" (last); Empty when none.
int32_t getRecordCols(const Operation& op, int32_t table, const std::vector<FieldFilter>& filters,
                      const std::vector<int32_t>& columns, const std::string& method, const std::vector<int32_t>& key,
                      Variant& result);
// [record, column] of the filtered set; Empty when none.
int32_t getRecordsetCols(const Operation& op, int32_t table, const std::vector<FieldFilter>& filters,
                         const std::vector<int32_t>& columns, const std::vector<int32_t>& key, Variant& result);
// Changes the one record the filters select.
int32_t putRecordCols(const Operation& op, int32_t table, const std::vector<FieldFilter>& filters,
                      const std::vector<std::pair<int32_t, Variant>>& values, const std::vector<int32_t>& key);
// Writes every record set in one write transaction, in their order: all of them, or nothing. The
// filters of each select as many records as it has rows (4001 otherwise, or 4007 where the values
// name versions); a value of the record's version is not written but compared (4007 when the record
// changed since); an Empty value leaves its field; a record whose values change nothing is not
// written. Rows that all name version 0 are new records, inserted where the filters select none
// (4007 otherwise); a set without values deletes the records its filters select.
int32_t putRecords(const Operation& op, const std::vector<RecordsWrite>& writes);
int32_t deleteRecordset(const Operation& op, int32_t table, const std::vector<FieldFilter>& filters,
                        const std::vector<int32_t>& key);
int32_t getCompanies(const Operation& op, Variant& companies);
// Rewrites the last web-user record unchanged, which makes C/FRONT drop what it cached.
int32_t flushCache(const Operation& op, int32_t webUsersTable);

// Opens the filtered table: the filters in their order, then the sort key.
void applyFiltersAndKey(const Operation& op, const TableScope& t, const std::vector<FieldFilter>& filters,
                        const std::vector<int32_t>& key);

}  // namespace quellon::cfgate
