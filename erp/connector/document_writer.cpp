/*
 * Writes a header and its lines under one transaction. writeDocument opens the tables, locks them,
 * takes a number if one is wanted, puts it in place of the placeholders, inserts the header and
 * then the lines, and commits. A refused value or a failed numbering is thrown as ConnectorError,
 * which skips the commit and leaves the caller's number empty.
 */
#include "erp/connector/document_writer.h"

#include <memory>

#include "erp/connector/document_number.h"
#include "erp/connector/messages.h"
#include "erp/connector/return_codes.h"
#include "erp/connector/value_conversion.h"

namespace quellon::cfgate {

namespace {

constexpr int32_t numberSeriesLineTable = 309;

// The caller must supply at least one value per column, as the length of values is not known here.
void writeRecord(const Operation& op, const TableScope& t, const std::vector<int32_t>& cols, const Variant* values,
                 int refusedMessage) {
    // The same record buffer serves each line, so it is reset first; otherwise a skipped empty
    // value would keep the previous line's content.
    op.api.initRecord(t.table(), t.record());
    for (size_t k = 0; k < cols.size(); ++k) {
        if (values[k].isEmpty()) continue;  // keeps the field's initial value
        if (!assignValue(op.api, op.log, t.table(), t.record(), cols[k], values[k])) {
            op.logError(formatMessage(refusedMessage));
            throw ConnectorError(RetFailed);
        }
    }
    op.api.insertRecord(t.table(), t.record());
}

}  // namespace

void putNumberInto(Variant& value, const std::string& number) {
    if (!value.isText()) return;
    std::string text = value.text();
    const std::string placeholder = documentNumberPlaceholder;
    bool changed = false;
    // The search resumes behind the inserted number, so inserted text is not searched again. With
    // "A7", "%%DocNo%%/%%DocNo%%" becomes "A7/A7".
    for (size_t at = 0; (at = text.find(placeholder, at)) != std::string::npos; at += number.size()) {
        text.replace(at, placeholder.size(), number);
        changed = true;
    }
    if (changed) value = std::move(text);
}

int32_t writeDocument(const Operation& op, DocumentRequest request, std::string& number) {
    number.clear();
    bool numbering = !request.seriesCode.empty();
    bool hasLines = request.lineTable != 0;
    return runOperation(op, [&] {
        std::unique_ptr<TableScope> numbers;
        if (numbering)
            numbers = std::make_unique<TableScope>(
                op, request.numberSource ? request.numberSource->first : numberSeriesLineTable);
        TableScope header(op, request.headerTable);
        std::unique_ptr<TableScope> lines;
        if (hasLines) lines = std::make_unique<TableScope>(op, request.lineTable);

        // Declared after the table scopes, so it is destroyed before them, while the tables are
        // still open.
        WriteTransaction tx(op);
        // Locking comes before the last number is read, so that no other session can read the same
        // one and hand it out twice.
        if (numbers) op.api.lockTable(numbers->table());
        if (lines) op.api.lockTable(lines->table());
        op.api.lockTable(header.table());

        std::string taken;
        if (numbering) {
            auto n = request.numberSource ? takeRecordNumber(op, *numbers, request.numberSource->second)
                                          : takeSeriesNumber(op, *numbers, request.seriesCode);
            if (!n) {
                op.logError(formatMessage(MsgCannotAssignNumber));
                throw ConnectorError(RetFailed);
            }
            taken = *n;
            for (Variant& v : request.headerValues) putNumberInto(v, taken);
        }
        writeRecord(op, header, request.headerCols, request.headerValues.data(), MsgHeaderFieldRefused);

        // The check for columns also keeps width above zero, without which the loop below would
        // not advance.
        if (lines && !request.lineCols.empty()) {
            if (numbering)
                for (Variant& v : request.lineValues) putNumberInto(v, taken);
            size_t width = request.lineCols.size();
            for (size_t at = 0; at + width <= request.lineValues.size(); at += width)
                writeRecord(op, *lines, request.lineCols, request.lineValues.data() + at, MsgLineFieldRefused);
        }
        tx.commit();
        // Only a committed number is handed out.
        number = taken;
    });
}

}  // namespace quellon::cfgate
