/*
 * Keeps rows under named columns and finds each by the text of its key column. keys_ leads from a
 * key or a list position to a slot, and rows_ holds the row at slot - 1. Columns are defined
 * first, then the key, then rows are added; fillFromStrings takes these steps from one text.
 * Adding without columns or naming an unknown key is noted in errors_, while a lookup that misses
 * gives an empty value. The state is saved as one array of six parts.
 */
#include "lib/ftable.h"

#include "lib/bounds_message.h"
#include "lib/table_state.h"
#include "lib/string_tokenizer.h"
#include "platform/text/casefold.h"

using quellon::AutomationError;
using quellon::SafeArray;
using quellon::Variant;

namespace {
const char* const addWithoutColumns =
    "[FTable.Indexed.Add] Chcete pridat hodnoty, aniz by byly predem definovany nazvy sloupcu metodou DefineColumns.";
const char* const unknownKey =
    "[FTable.Indexed.defineKey] Jmeno klice nebylo nalezeno mezi jmeny polozek (nebylo definovano v metode "
    "DefineColumns)";

// A ";"-separated line as trimmed pieces, empty pieces dropped.
std::vector<std::string> splitLine(std::string_view line) {
    TStringTokenizer tok(line, ";");
    std::vector<std::string> pieces;
    for (const std::string& t : tok.tokens()) pieces.emplace_back(quellon::text::trim(t));
    return pieces;
}
}  // namespace

const quellon::ClassInfo& TFTable::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<TFTable>("QApLib.FTable", "{BEC8F1DD-3265-43C4-BE34-F6BEAB78867A}", "TFTable")
            .method("clear", 1, &TFTable::clear)
            .method("defineColumns", 2, &TFTable::defineColumns)
            .method("add", 3, &TFTable::add)
            .method("defineKey", 4, &TFTable::defineKey)
            .outMethod("getFieldByKey", 5, &TFTable::getFieldByKey)
            .outMethod("isAnyError", 6, &TFTable::isAnyError)
            .outMethod("getErrorList", 7, &TFTable::getErrorList)
            .method("fillFromStrings", 8, &TFTable::fillFromStrings)
            .outMethod("count", 9, &TFTable::count)
            .outMethod("getFieldByIndex", 10, &TFTable::getFieldByIndex)
            .outMethod("columnCount", 11, &TFTable::columnCount)
            .outMethod("getColNameByIndex", 12, &TFTable::getColNameByIndex)
            .method("deleteByIndex", 14, &TFTable::deleteByIndex)
            .method("deleteByKey", 15, &TFTable::deleteByKey)
            .method("setFieldByIndex", 13, &TFTable::setFieldByIndex)
            .method("setFieldByKey", 16, &TFTable::setFieldByKey)
            .outMethod("getRefCount", 17, &TFTable::getRefCount);
    return info;
}

// Rows move to spare_ for newRow until it holds keptRows, their values emptied first so that no
// old data shows up in a new row. Columns, key and errors stay.
void TFTable::clear() {
    keys_.clear();
    for (Variant& row : rows_) {
        if (spare_.size() >= keptRows) break;
        if (!row.isArray() || row.array().dims() != 1) continue;
        for (Variant& value : row.mutableArray().elements()) value = Variant();
        spare_.push_back(std::move(row));
    }
    rows_.clear();
}

// Takes spares from the back until one has bounds 1 to n and drops those that do not fit. With
// spares of 3, 4 and 3 values, newRow(4) discards the last and returns the middle one.
Variant TFTable::newRow(int32_t n) {
    while (!spare_.empty()) {
        Variant row = std::move(spare_.back());
        spare_.pop_back();
        const SafeArray& a = row.array();
        if (a.lbound() == 1 && a.size() == static_cast<size_t>(n)) return row;
    }
    return Variant(SafeArray::vector(1, n));
}

// An empty value changes nothing. Any other drops columns and rows, and one that is not a
// one-dimensional array leaves the table without columns. keyColumn_ keeps its old position, so
// defineKey has to follow.
void TFTable::defineColumns(const Variant& fields) {
    if (fields.isEmpty()) return;
    columns_.clear();
    clear();
    if (fields.isArray() && fields.array().dims() == 1) {
        for (const Variant& f : fields.array().elements()) columns_.push_back(f.toText());
    }
}

int32_t TFTable::columnOf(std::string_view name) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (quellon::text::iequals(columns_[i], name)) return static_cast<int32_t>(i);
    return -1;
}

// The name is kept even when no column has it; keyColumn_ is then -1. Rows already added stay
// under the keys they were added with.
void TFTable::defineKey(const std::string& keyName) {
    keyName_ = keyName;
    keyColumn_ = columnOf(keyName);
    if (keyColumn_ < 0) errors_.push_back(unknownKey);
}

void TFTable::add(const Variant& values) {
    if (columns_.empty()) {
        errors_.push_back(addWithoutColumns);
        return;
    }
    // A key column outside the row (after a failed defineKey) fails the call.
    const SafeArray& row = values.array();
    const Variant& keyValue = row.at(row.lbound() + keyColumn_);
    // A text key is read in place and looked up once, whether it is new or not.
    std::string converted;
    std::string_view key = keyValue.isText() ? std::string_view(keyValue.text()) : std::string_view(converted = keyValue.toText());
    // A new key's row goes to the end and its slot is the new size, so the third row gets slot 3
    // and lies at rows_[2]. A known key keeps its slot, and its row is replaced below.
    auto [slot, added] = keys_.findOrAppend(key, [&] {
        rows_.push_back(values);
        return static_cast<int32_t>(rows_.size());
    });
    if (!added) rows_[static_cast<size_t>(slot - 1)] = values;
}

// Null for an unknown column (-1), a slot outside 1 to rows_.size(), a deleted row, or a row too
// short to have the column.
const Variant* TFTable::field(int32_t slot, int32_t column) const {
    if (column < 0 || slot < 1 || slot > static_cast<int32_t>(rows_.size())) return nullptr;
    const Variant& row = rows_[static_cast<size_t>(slot - 1)];
    if (!row.isArray() || row.array().dims() != 1) return nullptr;
    int32_t i = row.array().lbound() + column;
    if (i > row.array().ubound()) return nullptr;
    return &row.array().at(i);
}

Variant* TFTable::field(int32_t slot, std::string_view fieldName) {
    const int32_t column = columnOf(fieldName);
    if (!field(slot, column)) return nullptr;
    Variant& row = rows_[static_cast<size_t>(slot - 1)];
    return &row.mutableArray().at(row.array().lbound() + column);
}

const Variant* TFTable::fieldAt(int32_t index, int32_t column) {
    return keys_.validPosition(index) ? field(keys_.slot(index), column) : nullptr;
}

// An unknown key, an unknown field and a key that does not convert to text all give an empty
// value, which looks the same as a stored empty one.
Variant TFTable::getFieldByKey(const Variant& keyValue, const std::string& fieldName) {
    try {
        // Read in place: a row whose array its caller shares stays shared.
        auto slot = keys_.findSlot(keyValue.toText());
        const Variant* f = slot ? field(*slot, columnOf(fieldName)) : nullptr;
        return f ? *f : Variant();
    } catch (const AutomationError&) {
        return Variant();
    }
}

Variant TFTable::getFieldByIndex(int32_t index, const std::string& fieldName) {
    const Variant* f = fieldAt(index, columnOf(fieldName));
    return f ? *f : Variant();
}

// Writing to the key's own column changes the row but not keys_, so the row is still found under
// its earlier key.
void TFTable::setFieldByIndex(int32_t index, const std::string& fieldName, const Variant& value) {
    if (!keys_.validPosition(index)) return;
    if (Variant* f = field(keys_.slot(index), fieldName)) *f = value;
}

void TFTable::setFieldByKey(const std::string& key, const std::string& fieldName, const Variant& value) {
    auto slot = keys_.findSlot(key);
    if (!slot) return;
    if (Variant* f = field(*slot, fieldName)) *f = value;
}

std::string TFTable::getErrorList() {
    std::string all;
    for (const std::string& e : errors_) {
        all += e;
        all += "\r\n";
    }
    return all;
}

std::string TFTable::getColNameByIndex(int32_t index) {
    if (index < 0 || index >= columnCount()) {
        errors_.push_back("[FTable.Indexed.getColNameByIndex] " + boundsMessage(index));
        return {};
    }
    return columns_[static_cast<size_t>(index)];
}

// The row is emptied, not erased, because erasing would shift later rows away from their slots:
// with slots 1, 2 and 3, deleting 2 leaves 3 at rows_[2]. The slot is read first, as pos no longer
// stands for this key after removeAt.
void TFTable::deleteAt(int32_t pos) {
    rows_[static_cast<size_t>(keys_.slot(pos) - 1)] = Variant();
    keys_.removeAt(pos);
}

void TFTable::deleteByIndex(int32_t index) {
    if (keys_.validPosition(index)) deleteAt(index);
}

void TFTable::deleteByKey(const Variant& keyValue) {
    try {
        int32_t pos = keys_.findPosition(keyValue.toText());
        if (pos >= 0) deleteAt(pos);
    } catch (const AutomationError&) {
    }
}

// Text without a non-blank line leaves the table as it is. Otherwise the first line names the
// columns, the first of them being the key, and the later lines are rows; a repeated key replaces
// the earlier row.
void TFTable::fillFromStrings(const std::string& strings) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // i runs one past the last character so that a last line without a break is taken too. A \r\n
    // pair yields an empty line between its two characters, which the blank test drops.
    for (size_t i = 0; i <= strings.size(); ++i) {
        if (i == strings.size() || strings[i] == '\r' || strings[i] == '\n') {
            std::string_view line(strings.data() + start, i - start);
            if (!quellon::text::trim(line).empty()) lines.push_back(line);
            start = i + 1;
        }
    }
    if (lines.empty()) return;
    clear();
    std::vector<Variant> header;
    for (std::string& p : splitLine(lines[0])) header.emplace_back(std::move(p));
    defineColumns(quellon::makeArray(std::move(header)));
    defineKey(columns_.empty() ? std::string() : columns_[0]);
    for (size_t l = 1; l < lines.size(); ++l) {
        std::vector<std::string> pieces = splitLine(lines[l]);
        SafeArray row = SafeArray::vector(1, static_cast<int32_t>(pieces.size()));
        for (size_t k = 0; k < pieces.size(); ++k) row.elements()[k] = Variant(std::move(pieces[k]));
        add(Variant(std::move(row)));
    }
}

// loadRest reads these parts by number, so a change of order or count has to be made there too,
// and in the 6 that loadValue and takeValue expect. spare_ is not saved.
Variant TFTable::saveValue() const {
    Variant keys, rows;
    table_state::save(keys_, rows_, keys, rows);
    return quellon::makeArray({std::move(keys), std::move(rows), table_state::texts(errors_), table_state::texts(columns_),
                               Variant(keyName_), Variant(keyColumn_)});
}

void TFTable::loadValue(const Variant& state) {
    const auto& parts = table_state::parts(state, 6, "field table");
    table_state::load(parts[0], parts[1], keys_, rows_);
    loadRest(parts);
}

void TFTable::takeValue(Variant&& state) {
    table_state::parts(state, 6, "field table");
    auto& parts = state.mutableArray().elements();
    table_state::take(parts[0], parts[1], keys_, rows_);
    loadRest(parts);
}

void TFTable::loadRest(const std::vector<Variant>& parts) {
    errors_ = table_state::textsFrom(parts[2]);
    columns_ = table_state::textsFrom(parts[3]);
    keyName_ = parts[4].toText();
    // Taken as stored, not looked up again from keyName_, so the -1 of a failed defineKey survives
    // saving and loading.
    keyColumn_ = parts[5].toI4();
}
