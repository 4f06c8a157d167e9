/*
 * Turns schema text into table definitions and refuses those that do not fit together.
 * Schema::parse goes line by line: comments are cut, a line starting with a digit is a field of
 * the table last opened, and other lines open a table or add a key to it. Only after the last line
 * are the write key appended, the fields indexed and the attribute bits set; then check() tests
 * the references, so a formula may name a table defined further down. Faults of syntax carry the
 * line number, those found by check() the table number.
 */
#include "schema.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

#include "errors.h"

namespace quellon::erp {

// Binary search, so the fields must stay ascending by number. The result is null for an unknown
// number and points into the vector, so it holds only until fields are added or removed.
const FieldDef* TableDef::field(int32_t no) const {
    auto it = std::lower_bound(fields.begin(), fields.end(), no, [](const FieldDef& f, int32_t n) { return f.no < n; });
    return it != fields.end() && it->no == no ? &*it : nullptr;
}

const TableDef* Schema::table(int32_t no) const {
    auto it = tables_.find(no);
    return it == tables_.end() ? nullptr : &it->second;
}

namespace {

// Reads one line of the schema file token by token.
class LineReader {
public:
    LineReader(std::string_view line, int lineNo) : s_(line), lineNo_(lineNo) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw ErpError(ErrorCode::BadSchema, "schema line " + std::to_string(lineNo_) + ": " + what);
    }
    void skipSpace() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    bool atEnd() {
        skipSpace();
        return pos_ >= s_.size();
    }
    // Skips blanks, then consumes c only if it comes next. On false the next token is still
    // unread, so the caller can try something else.
    bool accept(char c) {
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!accept(c)) fail(std::string("'") + c + "' expected");
    }
    // Takes digits only, so a sign is refused and the result lies between 0 and 2147483647.
    // Reading into a long long leaves room for the range test; from_chars itself reports numbers
    // too large even for that.
    int32_t number() {
        skipSpace();
        size_t start = pos_;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        if (start == pos_) fail("number expected");
        long long v = 0;
        auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, v);
        if (ec != std::errc() || v > 2147483647) fail("number too large");
        return static_cast<int32_t>(v);
    }
    // Digits belong to a word, so a type with its length, such as Text30, comes back whole.
    std::string word() {
        skipSpace();
        size_t start = pos_;
        while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
        if (start == pos_) fail("word expected");
        return std::string(s_.substr(start, pos_ - start));
    }
    // "text" with "" for a quote inside.
    std::string quoted() {
        skipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '"') fail("quoted text expected");
        ++pos_;
        std::string out;
        while (true) {
            if (pos_ >= s_.size()) fail("unterminated quoted text");
            char c = s_[pos_++];
            if (c == '"') {
                // A doubled quote stands for one quote and reading goes on; a single one ends the
                // text.
                if (pos_ < s_.size() && s_[pos_] == '"') {
                    out += '"';
                    ++pos_;
                    continue;
                }
                return out;
            }
            out += c;
        }
    }
    // A value: quoted text or a run of characters up to a blank, ',' or ')'.
    std::string value() {
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == '"') return quoted();
        // The run may be empty: init= with nothing after it gives an empty initValue, which means
        // the type's blank value.
        size_t start = pos_;
        while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_])) && s_[pos_] != ',' &&
               s_[pos_] != ')')
            ++pos_;
        return std::string(s_.substr(start, pos_ - start));
    }

private:
    // Only a view, so the line must outlive the reader.
    std::string_view s_;
    size_t pos_ = 0;
    int lineNo_;
};

// Reads the formula and its optional list of links. For example, sum(17.5) where (3=field(1),
// 4=const(X)) gives table 17, field 5 and two links: field 3 of table 17 must equal this record's
// field 1, and field 4 the constant X. Without a where list the formula has to end the line,
// because the next word is taken for where.
FlowFormula readFormula(LineReader& r) {
    FlowFormula f;
    std::string kind = r.word();
    if (kind == "sum") f.kind = FlowFormula::Kind::Sum;
    else if (kind == "count") f.kind = FlowFormula::Kind::Count;
    else if (kind == "exists") f.kind = FlowFormula::Kind::Exists;
    else if (kind == "lookup") f.kind = FlowFormula::Kind::Lookup;
    else r.fail("unknown formula '" + kind + "'");
    r.expect('(');
    f.table = r.number();
    if (f.kind == FlowFormula::Kind::Sum || f.kind == FlowFormula::Kind::Lookup) {
        r.expect('.');
        f.field = r.number();
    }
    r.expect(')');
    if (r.atEnd()) return f;
    if (r.word() != "where") r.fail("'where' expected");
    r.expect('(');
    do {
        FlowLink link;
        link.targetField = r.number();
        r.expect('=');
        std::string how = r.word();
        r.expect('(');
        if (how == "field") {
            link.kind = FlowLink::Kind::Field;
            link.ownField = r.number();
        } else if (how == "filter") {
            link.kind = FlowLink::Kind::Filter;
            link.ownField = r.number();
        } else if (how == "const") {
            link.kind = FlowLink::Kind::Const;
            // An unquoted constant ends at a blank, ',' or ')', so one containing any of these
            // must be quoted.
            link.constant = r.value();
        } else {
            r.fail("unknown link '" + how + "'");
        }
        r.expect(')');
        f.links.push_back(std::move(link));
    } while (r.accept(','));
    r.expect(')');
    return f;
}

// Reads number, quoted name and type, then options in any order up to the end of the line. The
// field enters the table only once the whole line has been read.
void readField(LineReader& r, TableDef& table) {
    FieldDef f;
    f.no = r.number();
    if (f.no <= 0) r.fail("field numbers start at 1");
    // Keeps the file's numbers below WriteKeyField, so that parse can append the write key at the
    // end without breaking the ascending order.
    if (f.no >= 2000000000) r.fail("field numbers from 2000000000 on are the database's own");
    f.name = r.quoted();
    std::string typeText = r.word();
    auto typeInfo = parseTypeName(typeText);
    if (!typeInfo) r.fail("unknown type '" + typeText + "'");
    f.type = typeInfo->type;
    f.length = typeInfo->length;
    while (!r.atEnd()) {
        std::string option = r.word();
        if (option == "notblank") {
            f.notBlank = true;
        } else if (option == "flowfilter") {
            f.fieldClass = FieldClass::FlowFilter;
        } else if (option == "init") {
            r.expect('=');
            f.initValue = r.value();
        } else if (option == "flow") {
            f.fieldClass = FieldClass::FlowField;
            f.flow = readFormula(r);
        } else {
            r.fail("unknown field option '" + option + "'");
        }
    }
    if (table.field(f.no)) r.fail("field " + std::to_string(f.no) + " defined twice");
    // The file may list fields in any order: after 1 and 3, field 2 is inserted before 3, which
    // keeps the order that TableDef::field searches by.
    auto at = std::lower_bound(table.fields.begin(), table.fields.end(), f.no,
                               [](const FieldDef& x, int32_t n) { return x.no < n; });
    table.fields.insert(at, std::move(f));
}

// '#' starts a comment unless it stands inside a quoted text.
void stripComment(std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        // A doubled quote inside a text flips the state twice and so leaves it as it was, in line
        // with how quoted() reads it.
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == '#' && !quoted) {
            line.erase(i);
            return;
        }
    }
}

}  // namespace

Schema Schema::parse(std::string_view text) {
    Schema schema;
    // The full text is kept, comments included, because text() hands it out.
    schema.text_ = std::string(text);
    std::istringstream in(schema.text_);
    std::string line;
    TableDef* current = nullptr;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        stripComment(line);
        LineReader r(line, lineNo);
        if (r.atEnd()) continue;
        // atEnd() was false, so the line has a character that is not blank and find_first_not_of
        // cannot return npos.
        if (std::isdigit(static_cast<unsigned char>(line[line.find_first_not_of(" \t")]))) {
            if (!current) r.fail("field outside a table");
            readField(r, *current);
            continue;
        }
        std::string keyword = r.word();
        if (keyword == "table") {
            TableDef t;
            t.no = r.number();
            t.name = r.quoted();
            while (!r.atEnd()) {
                std::string option = r.word();
                if (option == "shared") t.perCompany = false;
                else r.fail("unknown table option '" + option + "'");
            }
            if (schema.tables_.count(t.no)) r.fail("table " + std::to_string(t.no) + " defined twice");
            // Map elements do not move when others are added, so the pointer stays valid while the
            // following lines fill the table.
            current = &schema.tables_.emplace(t.no, std::move(t)).first->second;
        } else if (keyword == "key") {
            if (!current) r.fail("key outside a table");
            std::vector<int32_t> key;
            do key.push_back(r.number());
            while (r.accept(','));
            if (!r.atEnd()) r.fail("unexpected text after the key");
            // Keys keep the order of the file, so the first key line of a table becomes its
            // primary key.
            current->keys.push_back(std::move(key));
        } else {
            r.fail("unknown keyword '" + keyword + "'");
        }
    }
    // Indexes can be given only now: an insertion in readField may shift the fields behind it, and
    // the write key needs a place too. Record finds its values by these positions.
    for (auto& [no, table] : schema.tables_) {
        FieldDef key;
        key.no = WriteKeyField;
        key.name = "Write Key";
        key.type = FieldType::Code;
        key.length = WriteKeyLength;
        key.hidden = true;
        table.fields.push_back(std::move(key));  // above every field number the file may use
        for (size_t i = 0; i < table.fields.size(); ++i) {
            FieldDef& f = table.fields[i];
            f.index = static_cast<int>(i);
            // check() has not run yet, so a table may still lack keys here; it is refused below.
            if (!table.keys.empty() &&
                std::find(table.keys[0].begin(), table.keys[0].end(), f.no) != table.keys[0].end())
                f.attribute |= AttrPrimaryKey;
            // The bits add up: a notblank field of the primary key that has an initial value gets
            // 1 + 2 + 4 = 7.
            if (f.notBlank) f.attribute |= AttrNotBlank;
            if (!f.initValue.empty()) f.attribute |= AttrInitValue;
        }
    }
    schema.check();
    return schema;
}

// Each call of fail throws, so the first fault ends the check and later tests may use the pointers
// that earlier ones found not to be null.
void Schema::check() const {
    auto fail = [](const TableDef& t, const std::string& what) {
        throw ErpError(ErrorCode::BadSchema, "table " + std::to_string(t.no) + ": " + what);
    };
    for (const auto& [no, t] : tables_) {
        // The write key is already in every table, so a table without fields of its own shows up
        // as one with only hidden fields, not as an empty vector.
        if (std::all_of(t.fields.begin(), t.fields.end(), [](const FieldDef& f) { return f.hidden; })) fail(t, "no fields");
        if (t.keys.empty()) fail(t, "no primary key");
        for (const auto& key : t.keys) {
            std::set<int32_t> seen;
            for (int32_t k : key) {
                const FieldDef* f = t.field(k);
                if (!f) fail(t, "key field " + std::to_string(k) + " is not defined");
                if (!f->stored() || isBinary(f->type)) fail(t, "field " + std::to_string(k) + " cannot be a key field");
                // A key such as 1,2,1 fails at its third number.
                if (!seen.insert(k).second) fail(t, "key field " + std::to_string(k) + " repeated");
            }
        }
        for (const FieldDef& f : t.fields) {
            if (f.fieldClass != FieldClass::FlowField) continue;
            const TableDef* target = table(f.flow.table);
            std::string where = "flow field " + std::to_string(f.no) + ": ";
            if (!target) fail(t, where + "table " + std::to_string(f.flow.table) + " is not defined");
            if (f.flow.field != 0) {
                const FieldDef* tf = target->field(f.flow.field);
                if (!tf || !tf->stored()) fail(t, where + "target field is not a stored field");
                if (f.flow.kind == FlowFormula::Kind::Sum && tf->type != FieldType::Decimal && !isIntegerLike(tf->type))
                    fail(t, where + "a sum needs a numeric field");
                if (f.flow.kind == FlowFormula::Kind::Lookup && (isTextual(tf->type) != isTextual(f.type) ||
                                                                 isBinary(tf->type) || isBinary(f.type)))
                    fail(t, where + "a lookup must have a type like its target's");
            }
            for (const FlowLink& link : f.flow.links) {
                const FieldDef* tf = target->field(link.targetField);
                if (!tf || !tf->stored()) fail(t, where + "link target " + std::to_string(link.targetField) + " is not stored");
                // A const link leaves ownField at 0, a number no field can have, so the tests
                // below would refuse it as undefined.
                if (link.kind == FlowLink::Kind::Const) continue;
                const FieldDef* own = t.field(link.ownField);
                if (!own) fail(t, where + "link field " + std::to_string(link.ownField) + " is not defined");
                // Together with the tests of the target fields, this means no formula reads
                // another flow field, so calculating one never leads to calculating a second.
                if (link.kind == FlowLink::Kind::Field && !own->stored())
                    fail(t, where + "field(" + std::to_string(link.ownField) + ") needs a stored field");
                if (link.kind == FlowLink::Kind::Filter && own->fieldClass != FieldClass::FlowFilter)
                    fail(t, where + "filter(" + std::to_string(link.ownField) + ") needs a FlowFilter field");
            }
        }
    }
}

// Binary mode keeps the file's bytes unchanged in text(). A carriage return before the line end
// does no harm to parsing, since the reader counts it as a blank.
Schema Schema::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ErpError(ErrorCode::BadSchema, "cannot read the schema file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

// The match is exact and minds upper and lower case: Text30 gives Text with length 30, while Text,
// Text0 and Text251 give nothing. Types without a length report 0.
std::optional<FieldTypeAndLength> parseTypeName(std::string_view name) {
    auto withLength = [&](std::string_view prefix, FieldType type, int maxLength) -> std::optional<FieldTypeAndLength> {
        if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size()) return std::nullopt;
        int length = 0;
        for (char c : name.substr(prefix.size())) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            length = length * 10 + (c - '0');
            // Testing after each digit stops a long run of digits before the int can overflow.
            if (length > maxLength) return std::nullopt;
        }
        if (length == 0) return std::nullopt;
        return FieldTypeAndLength{type, length};
    };
    if (auto t = withLength("Text", FieldType::Text, 250)) return t;
    if (auto t = withLength("Code", FieldType::Code, 250)) return t;
    if (auto t = withLength("Binary", FieldType::Binary, 250)) return t;
    static const std::pair<std::string_view, FieldType> plain[] = {
        {"Decimal", FieldType::Decimal}, {"Integer", FieldType::Integer}, {"BigInteger", FieldType::BigInteger},
        {"Option", FieldType::Option},   {"Boolean", FieldType::Boolean}, {"Date", FieldType::Date},
        {"Time", FieldType::Time},       {"BLOB", FieldType::Blob},
    };
    for (auto& [n, t] : plain)
        if (name == n) return FieldTypeAndLength{t, 0};
    return std::nullopt;
}

// Leaves out the length, so the names of Text, Code and Binary need it added before parseTypeName
// accepts them; the other names read back as they are.
const char* typeName(FieldType t) {
    switch (t) {
    case FieldType::Text: return "Text";
    case FieldType::Code: return "Code";
    case FieldType::Decimal: return "Decimal";
    case FieldType::Integer: return "Integer";
    case FieldType::BigInteger: return "BigInteger";
    case FieldType::Option: return "Option";
    case FieldType::Boolean: return "Boolean";
    case FieldType::Date: return "Date";
    case FieldType::Time: return "Time";
    case FieldType::Blob: return "BLOB";
    case FieldType::Binary: return "Binary";
    }
    return "?";
}

}  // namespace quellon::erp
