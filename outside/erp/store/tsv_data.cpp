/*
 * Moves table data between tab-separated text and the database. Reading has two stages:
 * readTableData turns lines into cells without looking at the schema, then loadTableData resolves
 * the fields and inserts the rows in one transaction. dumpTable goes the other way through a
 * TableView. splitCells undoes what escapeCell writes, so a change to one needs the matching
 * change in the other.
 */
#include "tsv_data.h"

#include <cctype>

#include "errors.h"
#include "table_view.h"
#include "value_text.h"

namespace quellon::erp {

namespace {

// Starts with one cell, so n tabs give n + 1 cells, empty ones included. A backslash before any
// character other than t, n or r yields that character, which covers a doubled backslash and an
// escaped '#'. A single backslash at the very end is kept.
std::vector<std::string> splitCells(const std::string& line) {
    std::vector<std::string> cells(1);
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            cells.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            char n = line[++i];
            cells.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else if (c != '\r' || i + 1 != line.size()) {
            cells.back() += c;
        }
    }
    return cells;
}

std::string escapeCell(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // Raw tabs and line breaks would split the cell or the line, since the reader cuts lines
        // before it looks at escapes.
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\\') out += "\\\\";
        else if (c == '#' && i == 0) out += "\\#";
        else out += c;
    }
    return out;
}

}  // namespace

// Takes the digits at the start of the last path part: "data/18-customer.tsv" gives 18.
// readTableData uses it for header cells too.
int32_t tableNumberOfFile(const std::string& fileName) {
    size_t slash = fileName.find_last_of('/');
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    int64_t n = 0;
    size_t i = 0;
    while (i < base.size() && std::isdigit(static_cast<unsigned char>(base[i])) && n < 10000000000) n = n * 10 + (base[i++] - '0');
    // The loop stops once n reaches 10000000000, so a long run of digits cannot overflow; numbers
    // too large for int32_t end up as 0 here.
    return i == 0 || n > 2147483647 ? 0 : static_cast<int32_t>(n);
}

TableData readTableData(std::istream& in, int32_t table, const std::string& fileName) {
    TableData data;
    data.table = table;
    std::string line;
    int lineNo = 0;
    bool header = true;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Tests the raw line, so a first cell that begins with an escaped '#' is still data.
        if (line.empty() || line[0] == '#') continue;
        auto cells = splitCells(line);
        if (header) {
            for (const std::string& c : cells) {
                int32_t no = tableNumberOfFile(c);
                // Leading digits alone are not enough: "18x" and "018" both give 18, but neither
                // equals "18", so both are refused.
                if (no <= 0 || std::to_string(no) != c)
                    throw ErpError(ErrorCode::BadValue,
                                   fileName + ":" + std::to_string(lineNo) + ": '" + c + "' is not a field number");
                data.fields.push_back(no);
            }
            header = false;
            continue;
        }
        if (cells.size() > data.fields.size())
            throw ErpError(ErrorCode::BadValue, fileName + ":" + std::to_string(lineNo) + ": " +
                                                    std::to_string(cells.size()) + " cells, but " +
                                                    std::to_string(data.fields.size()) + " fields in the header");
        // A short line is filled up with empty cells, so every row has one cell per header field
        // and loadTableData can index without checks.
        cells.resize(data.fields.size());
        data.rows.push_back(std::move(cells));
        data.lineNumbers.push_back(lineNo);
    }
    return data;
}

void loadTableData(Database& db, int64_t companyId, const TableData& data, const std::string& fileName) {
    const TableDef* t = db.schema().table(data.table);
    if (!t) throw ErpError(ErrorCode::UnknownTable, fileName + ": the table " + std::to_string(data.table) + " is not in the schema");
    // Fields are resolved before the transaction begins, so a wrong header needs no rollback.
    std::vector<const FieldDef*> fields;
    for (int32_t no : data.fields) {
        const FieldDef* f = t->field(no);
        if (!f) throw ErpError(ErrorCode::UnknownField, fileName + ": " + unknownField(*t, no).what());
        if (!f->stored())
            throw ErpError(ErrorCode::FieldNotAllowed, fileName + ": the field " + f->name + " is calculated and holds no data");
        fields.push_back(f);
    }
    TableView view(db, *t, companyId);
    Record rec(*t);
    db.begin();
    try {
        for (size_t r = 0; r < data.rows.size(); ++r) {
            // One record serves all rows; without this, an empty cell would inherit the value of
            // the row before.
            rec.init();
            try {
                for (size_t c = 0; c < fields.size(); ++c)
                    if (!data.rows[r][c].empty()) rec.at(*fields[c]) = parseCanonical(*fields[c], data.rows[r][c]);
                view.insert(rec);
            } catch (const ErpError& e) {
                // Keeps the error code and puts file and line before the message; the outer
                // handler then rolls back the rows already inserted.
                throw ErpError(e.code(), fileName + ":" + std::to_string(data.lineNumbers[r]) + ": " + e.what());
            }
        }
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
}

// Without a field list it writes the stored fields that are not hidden. A list may name calculated
// fields, but loadTableData refuses a file that contains them.
void dumpTable(Database& db, int64_t companyId, int32_t table, std::ostream& out, std::vector<int32_t> fields) {
    const TableDef* t = db.schema().table(table);
    if (!t) throw ErpError(ErrorCode::UnknownTable, "The table " + std::to_string(table) + " is not in the schema.");
    std::vector<const FieldDef*> defs;
    if (fields.empty()) {
        for (const FieldDef& f : t->fields)
            if (f.stored() && !f.hidden) defs.push_back(&f);
    } else {
        for (int32_t no : fields) {
            const FieldDef* f = t->field(no);
            if (!f) throw unknownField(*t, no);
            defs.push_back(f);
        }
    }
    out << "# " << t->no << " " << t->name << "\n#";
    for (size_t i = 0; i < defs.size(); ++i) out << (i ? "\t" : " ") << defs[i]->name;
    out << "\n";
    for (size_t i = 0; i < defs.size(); ++i) out << (i ? "\t" : "") << defs[i]->no;
    out << "\n";
    TableView view(db, *t, companyId);
    Record rec(*t);
    std::vector<int32_t> flows;
    for (const FieldDef* f : defs)
        if (f->fieldClass == FieldClass::FlowField) flows.push_back(f->no);
    // A fresh view sorts by primary key; next answers 0 after the last record, which ends the
    // loop.
    for (bool found = view.find(rec, "-"); found; found = view.next(rec, 1) != 0) {
        if (!flows.empty()) view.calcFields(rec, flows);
        for (size_t i = 0; i < defs.size(); ++i) {
            const Value& v = rec.at(*defs[i]);
            // An empty cell loads as the initial value, so a zero may be left out only if the
            // field has none. An Integer field with initial value 1 that holds 0 is written as
            // "0".
            bool blank = isTextual(defs[i]->type) || isBinary(defs[i]->type) ? v.bytes.empty() : v.number == 0;
            out << (i ? "\t" : "") << (blank && defs[i]->initValue.empty() ? "" : escapeCell(canonicalText(*defs[i], v)));
        }
        out << "\n";
    }
}

}  // namespace quellon::erp
