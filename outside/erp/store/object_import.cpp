/*
 * Reads table definitions from an object text file, rewrites them in the store's schema language
 * and merges them into a database. parse splits the file into objects and tables; readField,
 * flowFormula and Table::schemaText produce the schema lines; withoutBlocks takes older
 * definitions of the same tables out of the current schema text. importObjectFile has the merged
 * text parsed before it opens a transaction, then records the objects and replaces the schema
 * together. Objects of other kinds are listed by kind, number and name only.
 */
#include "object_import.h"

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

#include "errors.h"

namespace quellon::erp {
namespace {

// Lines are counted from 0 inside this code and from 1 in the message.
[[noreturn]] void fail(size_t line, const std::string& what) {
    throw ErpError(ErrorCode::BadSchema, "object file line " + std::to_string(line + 1) + ": " + what);
}

std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

size_t indent(const std::string& line) {
    size_t n = line.find_first_not_of(' ');
    return n == std::string::npos ? line.size() : n;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) out.push_back(trim(part));
    // getline reports no empty part after a final separator, so it is added here: "a;" gives "a"
    // and "", while an empty text gives no parts.
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// "Table14.Field2" -> (14, 2); "Table37" -> (37, 0).
std::pair<std::string, std::string> tableAndField(const std::string& s, size_t line) {
    if (!s.starts_with("Table")) fail(line, "a table reference expected: " + s);
    const size_t dot = s.find(".Field");
    if (dot == std::string::npos) return {s.substr(5), ""};
    return {s.substr(5, dot - 5), s.substr(dot + 6)};
}

// CalcFormula=Lookup(Table14.Field2 WHERE (Field1=FIELD(Field2),Field3=CONST(X)))
std::string flowFormula(const std::string& formula, size_t line) {
    // The first '(' and the last ')' enclose the arguments, so the parentheses of the WHERE clause
    // stay inside.
    const size_t open = formula.find('(');
    if (open == std::string::npos || formula.back() != ')') fail(line, "unreadable CalcFormula " + formula);
    const std::string kind = formula.substr(0, open);
    static const std::map<std::string, std::string> kinds{
        {"Lookup", "lookup"}, {"Sum", "sum"}, {"Count", "count"}, {"Exist", "exists"}};
    auto k = kinds.find(kind);
    if (k == kinds.end()) fail(line, "unknown CalcFormula " + kind);
    std::string inner = formula.substr(open + 1, formula.size() - open - 2);
    std::string where;
    if (size_t w = inner.find(" WHERE "); w != std::string::npos) {
        where = trim(inner.substr(w + 7));
        inner = inner.substr(0, w);
        if (where.size() < 2 || where.front() != '(' || where.back() != ')') fail(line, "unreadable WHERE " + where);
        where = where.substr(1, where.size() - 2);
    }
    auto [table, field] = tableAndField(trim(inner), line);
    std::string out = "flow " + k->second + "(" + table + (field.empty() ? "" : "." + field) + ")";
    if (where.empty()) return out;
    std::vector<std::string> links;
    for (const std::string& link : split(where, ',')) {
        const size_t eq = link.find('=');
        if (!link.starts_with("Field") || eq == std::string::npos) fail(line, "unreadable link " + link);
        const std::string target = link.substr(5, eq - 5), value = link.substr(eq + 1);
        // This form must be tested before the plain FIELD( below, whose prefix it shares. From
        // FIELD(Field2), 11 characters go in front and one behind, which leaves 2; with Field1 as
        // target the link is 1=field(2).
        if (value.starts_with("FIELD(Field") && value.ends_with(")"))
            links.push_back(target + "=field(" + value.substr(11, value.size() - 12) + ")");
        else if (value.starts_with("CONST(") && value.ends_with(")"))
            links.push_back(target + "=const(" + quoted(value.substr(6, value.size() - 7)) + ")");
        else if (value.starts_with("FIELD(") && value.ends_with(")"))
            links.push_back(target + "=filter(" + value.substr(6, value.size() - 7) + ")");
        else
            fail(line, "unreadable link " + link);
    }
    out += " where(";
    for (size_t i = 0; i < links.size(); ++i) out += (i ? ", " : "") + links[i];
    return out + ")";
}

struct Field {
    std::string no, name, type;
    std::vector<std::string> options;
};

struct Table {
    int32_t number = 0;
    std::string name;
    bool shared = false;
    std::vector<Field> fields;
    std::vector<std::string> keys;

    // importObjectFile compares this text with the stored block to see whether a table changed, so
    // a new spacing or option order here makes unchanged tables count as changed.
    std::string schemaText() const {
        std::string s = "table " + std::to_string(number) + " " + quoted(name) + (shared ? " shared" : "") + "\n";
        for (const Field& f : fields) {
            s += "  " + f.no + " " + quoted(f.name) + " " + f.type;
            for (const std::string& o : f.options) s += " " + o;
            s += "\n";
        }
        for (const std::string& k : keys) s += "  key " + k + "\n";
        return s;
    }
};

// Turns { 1 ; ;No. ;Code20 ;NotBlank=Yes } into number 1, name No., type Code20 and the option
// notblank. The second part is skipped, and the properties from the fifth part on may come in any
// order.
Field readField(const std::string& entry, size_t line) {
    std::string body = trim(entry);
    if (body.size() < 2 || body.front() != '{' || body.back() != '}') fail(line, "a field entry must be { … }");
    std::vector<std::string> parts = split(body.substr(1, body.size() - 2), ';');
    if (parts.size() < 4) fail(line, "a field needs a number, a name and a type");
    Field f{parts[0], parts[2], parts[3], {}};
    if (f.no.empty() || f.no.find_first_not_of("0123456789") != std::string::npos) fail(line, "bad field number");
    if (!parseTypeName(f.type)) fail(line, "unknown type " + f.type);
    bool flow = false;
    std::string formula;
    for (size_t i = 4; i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        const size_t eq = parts[i].find('=');
        const std::string name = parts[i].substr(0, eq), value = eq == std::string::npos ? "" : parts[i].substr(eq + 1);
        if (name == "NotBlank" && (value == "1" || value == "Yes")) f.options.push_back("notblank");
        else if (name == "InitValue") {
            std::string v = value;
            if (f.type == "Boolean") v = value == "1" || value == "Yes" ? "Yes" : "No";
            // A value with a space, comma, closing parenthesis or quote is written in quotes: A
            // stays init=A, while A B becomes init="A B".
            f.options.push_back("init=" + (v.find_first_of(" ,)\"") == std::string::npos ? v : quoted(v)));
        } else if (name == "FieldClass") {
            if (value == "FlowField") flow = true;
            else if (value == "FlowFilter") f.options.push_back("flowfilter");
        } else if (name == "CalcFormula") {
            formula = value;
        }
        // Relations, option captions and the like mean nothing to the stand-in.
    }
    // Decided after the loop because CalcFormula may come before or after FieldClass; without
    // FieldClass=FlowField a formula is dropped.
    if (flow) {
        if (formula.empty()) fail(line, "a FlowField without CalcFormula");
        f.options.push_back(flowFormula(formula, line));
    }
    return f;
}

struct Parsed {
    std::vector<ImportedObject> objects;
    std::vector<Table> tables;
};

Parsed parse(std::string_view text) {
    std::vector<std::string> lines;
    {
        std::string s(text);
        std::istringstream in(s);
        for (std::string l; std::getline(in, l);) {
            // getline leaves the carriage return of a CRLF line in place, which would spoil the
            // exact comparison with "}" below.
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(std::move(l));
        }
    }
    Parsed out;
    size_t i = 0;
    auto blank = [&](size_t k) { return trim(lines[k]).empty(); };
    while (i < lines.size()) {
        if (blank(i)) {
            ++i;
            continue;
        }
        const std::string& head = lines[i];
        if (!head.starts_with("OBJECT ")) fail(i, "OBJECT expected");
        std::istringstream words(head.substr(7));
        ImportedObject object;
        std::string number;
        words >> object.kind >> number;
        std::getline(words, object.name);
        object.name = trim(object.name);
        // The order of the tests matters: stoll runs only on 1 to 10 digits, which cannot overflow
        // a long long, and the upper limit then keeps the cast to int32_t exact.
        if (object.kind.empty() || object.name.empty() || number.empty() ||
            number.find_first_not_of("0123456789") != std::string::npos || number.size() > 10 ||
            std::stoll(number) > 2147483647 || std::stoll(number) == 0)
            fail(i, "OBJECT <kind> <number> <name> expected");
        object.number = static_cast<int32_t>(std::stoll(number));
        const size_t start = i++;
        Table table{object.number, object.name, false, {}, {}};
        std::string section;
        std::string entry;
        size_t entryLine = 0;
        // Only a "}" in the first column ends the object; the indented braces of sections and
        // entries do not.
        for (; i < lines.size() && lines[i] != "}"; ++i) {
            const std::string& l = lines[i];
            // A section's title is a line indented by two that does not begin with a brace; it
            // stays in force until the next title.
            if (indent(l) == 2 && l.size() > 2 && l[2] != '{' && l[2] != '}') {
                section = trim(l);
                continue;
            }
            // Bodies of other kinds are passed over, but the loop still has to find their closing
            // brace.
            if (object.kind != "Table") continue;
            if (section == "PROPERTIES" && indent(l) == 4 && trim(l) == "DataPerCompany=0;") table.shared = true;
            // A line of blanks only is no part of an entry.
            if (trim(l).empty()) continue;
            if (section == "FIELDS" && indent(l) >= 4 && l.size() > 2 && !(indent(l) == 2)) {
                // An entry may run over several lines. They are joined without their indentation
                // until one ends in '}', and the first line's index is kept for error messages.
                if (entry.empty()) entryLine = i;
                entry += trim(l);
                if (entry.back() == '}') {
                    table.fields.push_back(readField(entry, entryLine));
                    entry.clear();
                }
            }
            if (section == "KEYS" && indent(l) == 4) {
                std::string body = trim(l);
                std::vector<std::string> parts = split(body.substr(1, body.size() - 2), ';');
                if (parts.size() < 2 || parts[1].empty()) fail(i, "a key lists its fields after ';'");
                std::string key;
                // A key lists field names in the file but field numbers in the schema, so FIELDS
                // has to come before KEYS. With No. as field 1 and Code as field 3, "No.,Code"
                // becomes 1,3.
                for (const std::string& name : split(parts[1], ',')) {
                    auto f = std::find_if(table.fields.begin(), table.fields.end(),
                                          [&](const Field& x) { return x.name == name; });
                    if (f == table.fields.end()) fail(i, "the key names no field " + name);
                    key += (key.empty() ? "" : ",") + f->no;
                }
                table.keys.push_back(key);
            }
        }
        if (i >= lines.size()) fail(start, "the object does not end with }");
        if (!entry.empty()) fail(entryLine, "a field entry does not end with }");
        ++i;
        if (object.kind == "Table") {
            if (table.fields.empty() || table.keys.empty()) fail(start, "a table needs fields and a key");
            out.tables.push_back(std::move(table));
        }
        out.objects.push_back(std::move(object));
    }
    if (out.objects.empty()) fail(0, "the file holds no object");
    return out;
}

// The schema text without the blocks of the tables (a block runs from its
// "table" line to the next line that starts a table or a comment).
std::string withoutBlocks(const std::string& text, const std::map<int32_t, std::string>& blocks,
                          std::map<int32_t, std::string>* removed) {
    std::istringstream in(text);
    std::string out, line;
    // 0 means that lines are kept; the importer accepts no table numbered 0.
    int32_t dropping = 0;
    while (std::getline(in, line)) {
        if (line.starts_with("table ") || line.starts_with("#")) {
            dropping = 0;
            if (line.starts_with("table ")) {
                std::istringstream w(line.substr(6));
                long long no = 0;
                if (w >> no && blocks.count(static_cast<int32_t>(no))) dropping = static_cast<int32_t>(no);
            }
        }
        if (dropping) {
            // Blank lines are left out so that the one put between blocks does not count as a
            // difference.
            if (removed && !trim(line).empty()) (*removed)[dropping] += line + "\n";
            continue;
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace

// Gives the schema text of the file's tables without touching a database; objects may be null.
std::string importedTablesSchema(std::string_view objectFile, std::vector<ImportedObject>* objects) {
    Parsed p = parse(objectFile);
    if (objects) *objects = p.objects;
    std::string text;
    for (const Table& t : p.tables) text += "\n" + t.schemaText();
    return text;
}

std::vector<ImportedObject> importObjectFile(Database& db, std::string_view objectFile) {
    Parsed p = parse(objectFile);
    std::map<int32_t, std::string> blocks, old;
    // Where a file defines the same table twice, the later definition wins here.
    for (const Table& t : p.tables) blocks[t.number] = t.schemaText();
    std::string text = withoutBlocks(db.schema().text(), blocks, &old);
    for (const auto& [no, block] : blocks) text += "\n" + block;
    Schema schema = Schema::parse(text);
    std::vector<int32_t> changed;
    // A table new to the schema gets an empty entry in old, so it counts as changed. One whose
    // text is the same does not, even though its block moves to the end of the schema text.
    for (const auto& [no, block] : blocks)
        if (old[no] != block) changed.push_back(no);
    // This stands outside the try block, so a failure to begin does not lead to a rollback.
    db.begin();
    try {
        db.exec("CREATE TABLE IF NOT EXISTS erp_object (kind TEXT NOT NULL, no INTEGER NOT NULL, name TEXT NOT NULL, "
                "PRIMARY KEY (kind, no))");
        for (const ImportedObject& o : p.objects) {
            // kind and no form the primary key, so importing an object again replaces its row,
            // name included.
            Statement s = db.prepare("INSERT OR REPLACE INTO erp_object (kind, no, name) VALUES (?, ?, ?)");
            s.bind({SqlParam::text(o.kind), SqlParam::of(o.number), SqlParam::text(o.name)});
            s.step();
        }
        db.replaceSchema(schema, changed);
        db.commit();
    } catch (...) {
        // The test keeps rollback from being called when the failed step has already ended the
        // transaction.
        if (db.inTransaction()) db.rollback();
        db.refreshSchema();  // back to the stored schema when the change did not last
        throw;
    }
    return p.objects;
}

std::string schemaWithout(const std::string& schemaText, const std::set<int32_t>& tables) {
    std::map<int32_t, std::string> blocks;
    // withoutBlocks looks only at the keys, so empty blocks are enough.
    for (int32_t no : tables) blocks[no];
    return withoutBlocks(schemaText, blocks, nullptr);
}

std::vector<ImportedObject> importedObjects(Database& db) {
    std::vector<ImportedObject> out;
    Statement exists = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'erp_object'");
    // The table is created by an import, so its absence is answered with an empty list and not an
    // error.
    if (!exists.step()) return out;
    exists = Statement();
    // Descending order of kind puts Table before Report, Form and Codeunit.
    Statement s = db.prepare("SELECT kind, no, name FROM erp_object ORDER BY kind DESC, no");
    while (s.step()) out.push_back({std::string(s.text(0)), static_cast<int32_t>(s.integer(1)), std::string(s.text(2))});
    return out;
}

}  // namespace quellon::erp
