#include "erp/connector/record_operations.h"

#include <algorithm>
#include <memory>

#include "erp/connector/oem.h"
#include "erp/connector/return_codes.h"
#include "erp/connector/value_conversion.h"

namespace quellon::cfgate {

namespace {

constexpr int infoColumns = 5;

// The columns of the record in the buffer, in order; a value that cannot be read fails the operation.
void readColumns(const Operation& op, const TableScope& t, const std::vector<int32_t>& columns,
                 const std::function<void(size_t, Variant)>& put) {
    for (size_t k = 0; k < columns.size(); ++k) {
        auto v = readField(op.api, op.log, t.table(), t.record(), columns[k]);
        if (!v) throw ConnectorError(RetFailed);
        put(k, std::move(*v));
    }
}

}  // namespace

void applyFiltersAndKey(const Operation& op, const TableScope& t, const std::vector<FieldFilter>& filters,
                        const std::vector<int32_t>& key) {
    for (const FieldFilter& f : filters) op.api.setFilter(t.table(), f.field, f.oemExpression);
    op.api.setCurrentKey(t.table(), key);
}

int32_t getTableInfo(const Operation& op, int32_t table, Variant& result) {
    result = Variant();
    return runOperation(op, [&] {
        TableScope t(op, table);
        int32_t n = op.api.fieldCount(t.table());
        SafeArray info = SafeArray::matrix(0, n - 1, 0, infoColumns - 1);
        int32_t row = 0;
        for (int32_t f = op.api.nextField(t.table(), 0); f > 0 && row < n; f = op.api.nextField(t.table(), f), ++row) {
            info.at(row, 0) = f;
            info.at(row, 1) = fromOem(op.api.fieldName(t.table(), f));
            info.at(row, 2) = static_cast<int32_t>(op.api.fieldClass(t.table(), f));
            info.at(row, 3) = static_cast<int32_t>(op.api.fieldAttribute(t.table(), f));
            info.at(row, 4) = static_cast<int32_t>(op.api.fieldSize(t.table(), f));
        }
        result = std::move(info);
    });
}

int32_t getRecordCols(const Operation& op, int32_t table, const std::vector<FieldFilter>& filters,
                      const std::vector<int32_t>& columns, const std::string& method, const std::vector<int32_t>& key,
                      Variant& result) {
    result = Variant();
    return runOperation(op, [&] {
        TableScope t(op, table);
        applyFiltersAndKey(op, t, filters, key);
        if (!op.api.findRecord(t.table(), t.record(), method.c_str())) return;
        op.api.calcFields(t.table(), t.record(), columns);
        SafeArray record = SafeArray::vector(0, static_cast<int32_t>(columns.size()) - 1);
        readColumns(op, t, columns, [&](size_t k, Variant v) { record.at(static_cast<int32_t>(k)) = std::move(v); });
        result = std::move(record);
    });
}

int32_t getRecordsetCols(const Operation& op, int32_t table, const std::vector<FieldFilter>& filters,
                         const std::vector<int32_t>& columns, const std::vector<int32_t>& key, Variant& result) {
    result = Variant();
    return runOperation(op, [&] {
        TableScope t(op, table);
        applyFiltersAndKey(op, t, filters, key);
        if (!op.api.findRecord(t.table(), t.record(), "-")) return;
        int32_t rows = op.api.countRecords(t.table());
        SafeArray set = SafeArray::matrix(0, rows - 1, 0, static_cast<int32_t>(columns.size()) - 1);
        for (int32_t row = 0; row < rows; ++row) {
            op.api.calcFields(t.table(), t.record(), columns);
            readColumns(op, t, columns,
                        [&](size_t k, Variant v) { set.at(row, static_cast<int32_t>(k)) = std::move(v); });
            // The set may have shrunk since it was counted; the rows left over stay empty.
            if (row + 1 < rows && !op.api.nextRecord(t.table(), t.record())) break;
        }
        result = std::move(set);
    });
}

int32_t putRecordCols(const Operation& op, int32_t table, const std::vector<FieldFilter>& filters,
                      const std::vector<std::pair<int32_t, Variant>>& values, const std::vector<int32_t>& key) {
    RecordsWrite w{table, filters, key, {}, {{}}};
    for (const auto& [field, value] : values) {
        w.fields.push_back(field);
        w.rows.front().push_back(value);
    }
    return putRecords(op, {std::move(w)});
}

namespace {

// The C data of a field of the record in the buffer, to tell whether an assignment changed it.
std::string fieldBytes(const Operation& op, const TableScope& t, int32_t field) {
    const void* data = op.api.fieldData(t.table(), t.record(), field);
    const int32_t size = op.api.fieldDataSize(t.table(), field, data);
    return data && size > 0 ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

// Puts a row of values into the record in the buffer, its version compared, not written; true
// when a value changed the record.
bool assignRow(const Operation& op, const TableScope& t, const RecordsWrite& w, const std::vector<Variant>& row) {
    op.api.calcFields(t.table(), t.record(), w.fields);
    bool changed = false;
    for (size_t k = 0; k < w.fields.size(); ++k) {
        const int32_t field = w.fields[k];
        const Variant& value = row[k];
        if (field == CF_VERSION_FIELD) {
            const auto now = readField(op.api, op.log, t.table(), t.record(), field);
            const auto expected = readFieldNumber(value);
            if (!now || !expected || now->toI4() != *expected) {
                op.logError("Table " + std::to_string(w.table) + ": a record changed since version " +
                            (expected ? std::to_string(*expected) : value.toText()) + " was read (it is " +
                            (now ? std::to_string(now->toI4()) : std::string("unknown")) + " now)");
                throw ConnectorError(RetRecordChanged);
            }
            continue;
        }
        if (value.isEmpty()) continue;  // leaves the field as it is
        const std::string before = fieldBytes(op, t, field);
        if (!assignValue(op.api, op.log, t.table(), t.record(), field, value)) throw ConnectorError(RetTypeMismatch);
        changed = changed || fieldBytes(op, t, field) != before;
    }
    return changed;
}

// Whether a write's rows are records to be made: each names version 0, which no record has.
bool makesRecords(const RecordsWrite& w) {
    const auto version = std::find(w.fields.begin(), w.fields.end(), CF_VERSION_FIELD);
    if (version == w.fields.end() || w.rows.empty()) return false;
    const auto k = static_cast<size_t>(version - w.fields.begin());
    return std::all_of(w.rows.begin(), w.rows.end(), [k](const std::vector<Variant>& row) {
        const auto v = readFieldNumber(row[k]);
        return v && *v == 0;
    });
}

// Inserts a row of values as a new record; the version is the ERP's to give.
void insertRow(const Operation& op, const TableScope& t, const RecordsWrite& w, const std::vector<Variant>& row) {
    op.api.initRecord(t.table(), t.record());
    for (size_t k = 0; k < w.fields.size(); ++k) {
        if (w.fields[k] == CF_VERSION_FIELD || row[k].isEmpty()) continue;
        if (!assignValue(op.api, op.log, t.table(), t.record(), w.fields[k], row[k])) throw ConnectorError(RetTypeMismatch);
    }
    op.api.insertRecord(t.table(), t.record());
}

// Deletes every record the filters of the table select.
void deleteSelected(const Operation& op, const TableScope& t) {
    for (bool found = op.api.findRecord(t.table(), t.record(), "-"); found; found = op.api.nextRecord(t.table(), t.record()))
        op.api.deleteRecord(t.table(), t.record());
}

}  // namespace

int32_t putRecords(const Operation& op, const std::vector<RecordsWrite>& writes) {
    return runOperation(op, [&] {
        std::vector<std::unique_ptr<TableScope>> tables;
        for (const RecordsWrite& w : writes) {
            tables.push_back(std::make_unique<TableScope>(op, w.table));
            applyFiltersAndKey(op, *tables.back(), w.filters, w.key);
        }
        // The records are read under the lock: read before it, another process's write in between
        // (every pool write flushes, which rewrites a web user) would refuse this one as a change
        // by another user, and a version compared before it could change before the write.
        WriteTransaction tx(op);
        for (size_t i = 0; i < writes.size(); ++i) {
            const RecordsWrite& w = writes[i];
            const TableScope& t = *tables[i];
            op.api.lockTable(t.table());
            if (w.deletes) {
                deleteSelected(op, t);
                continue;
            }
            const bool versioned = std::find(w.fields.begin(), w.fields.end(), CF_VERSION_FIELD) != w.fields.end();
            // New records are made where the filters select none: one there is another user's, made meanwhile.
            const bool makes = makesRecords(w);
            const int32_t count = makes ? 0 : static_cast<int32_t>(w.rows.size());
            if (const int32_t found = op.api.countRecords(t.table()); found != count) {
                if (versioned)
                    op.logError("Table " + std::to_string(w.table) + ": " + std::to_string(found) +
                                " records where the write names " + std::to_string(count));
                throw ConnectorError(versioned ? RetRecordChanged : RetNotOneRecord);
            }
            if (makes) {
                for (const std::vector<Variant>& row : w.rows) insertRow(op, t, w, row);
                continue;
            }
            for (int32_t row = 0; row < count; ++row) {
                const bool found = row == 0 ? op.api.findRecord(t.table(), t.record(), "-")
                                            : op.api.nextRecord(t.table(), t.record());
                if (!found) throw ConnectorError(versioned ? RetRecordChanged : RetNotOneRecord);
                if (assignRow(op, t, w, w.rows[static_cast<size_t>(row)])) op.api.modifyRecord(t.table(), t.record());
            }
        }
        tx.commit();
    });
}

int32_t deleteRecordset(const Operation& op, int32_t table, const std::vector<FieldFilter>& filters,
                        const std::vector<int32_t>& key) {
    return runOperation(op, [&] {
        TableScope t(op, table);
        applyFiltersAndKey(op, t, filters, key);
        WriteTransaction tx(op);
        op.api.lockTable(t.table());
        deleteSelected(op, t);
        tx.commit();
    });
}

int32_t getCompanies(const Operation& op, Variant& companies) {
    companies = Variant();
    return runOperation(op, [&] {
        // Two walks, as the list may only be read front to back.
        int32_t count = 0;
        std::string previous;
        for (const char* c = op.api.nextCompany(nullptr); c; c = op.api.nextCompany(previous.c_str())) {
            previous = c;
            ++count;
        }
        SafeArray names = SafeArray::vector(0, count - 1);
        int32_t i = 0;
        for (const char* c = op.api.nextCompany(nullptr); c && i < count; c = op.api.nextCompany(previous.c_str())) {
            previous = c;
            names.at(i++) = fromOem(previous);
        }
        companies = std::move(names);
    });
}

int32_t flushCache(const Operation& op, int32_t webUsersTable) {
    return runOperation(op, [&] {
        TableScope t(op, webUsersTable);
        // Read under the lock, as every connector flushes after each write.
        WriteTransaction tx(op);
        op.api.lockTable(t.table());
        if (!op.api.findRecord(t.table(), t.record(), "+")) throw ConnectorError(RetFailed);
        op.api.calcAllFields(t.table(), t.record());
        op.api.modifyRecord(t.table(), t.record());
        tx.commit();
    });
}

}  // namespace quellon::cfgate
