#pragma once
// Table data files: one file per table, named after the table number
// ("18-customer.tsv"). Lines starting with '#' are comments; the first other line
// lists field numbers separated by tabs; every further line is one record with
// its values in the canonical text form (value_text.h), in the same columns.
// An empty cell leaves the field at its initial value. In cells a backslash
// escapes: "\t" a tab, "\n" a line feed, "\r" a carriage return, a doubled
// backslash a backslash, and "\#" at the start of a cell a '#'.
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "database.h"

namespace quellon::erp {

struct TableData {
    int32_t table = 0;
    std::vector<int32_t> fields;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> lineNumbers;  // of each row, for messages
};

// Throws ErpError(BadValue) naming the file and line of a malformed line.
TableData readTableData(std::istream& in, int32_t table, const std::string& fileName);
// The table number that a data file's name starts with; 0 when it starts with none.
int32_t tableNumberOfFile(const std::string& fileName);

// Inserts every row in one write transaction; all or nothing.
void loadTableData(Database& db, int64_t companyId, const TableData& data, const std::string& fileName);
// Writes the table in the form readTableData reads, in primary-key order.
void dumpTable(Database& db, int64_t companyId, int32_t table, std::ostream& out, std::vector<int32_t> fields = {});

}  // namespace quellon::erp
