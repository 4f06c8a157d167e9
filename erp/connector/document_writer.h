#pragma once
// Writing a document: a header record and its lines in one write
// transaction, under a new number when a series code is given.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "erp/connector/operation.h"
#include "platform/automation/variant.h"

namespace quellon::cfgate {

struct DocumentRequest {
    std::string seriesCode;                                   // "" for no numbering
    std::optional<std::pair<int32_t, int32_t>> numberSource;  // old-version mode: table and field
    int32_t headerTable = 0;
    std::vector<int32_t> headerCols;
    std::vector<Variant> headerValues;  // one per header column
    int32_t lineTable = 0;              // 0: no lines
    std::vector<int32_t> lineCols;
    std::vector<Variant> lineValues;  // line by line, one per line column
};

constexpr const char* documentNumberPlaceholder = "%%DocNo%%";

// Replaces every placeholder in a text value; other values stay as they are.
void putNumberInto(Variant& value, const std::string& number);

// Writes the document; `number` receives the number taken ("" without numbering) once it is committed.
int32_t writeDocument(const Operation& op, DocumentRequest request, std::string& number);

}  // namespace quellon::cfgate
