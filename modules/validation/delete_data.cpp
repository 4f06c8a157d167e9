// DeleteData: a record deleted only when no dependant check finds a record
// that still needs it; then its links are cleared and the tables that hang
// on its key are emptied, the record itself last.
#include "modules/support/value_text.h"
#include "modules/validation/validate.h"
#include "platform/automation/variant_ops.h"

namespace quellon::modules {

namespace {

// Where the text of a filter row comes from.
enum class From {
    Number,  // the record number, as a literal
    Start,   // ">=" and the first open accounting period, or nothing
    Field1,  // fields of the record, as literals
    Field3,
    Field4,
    Yes,  // the ERP's texts for the Booleans
    No,
    Text,  // the row's own text
};

struct Row {
    int16_t field;
    From from;
    const char* text = "";
};

struct Check {
    const char* label;
    int32_t table;
    std::vector<Row> rows;
    const char* key;
    const char* method;
    int32_t column;
};

struct Deletion {
    int32_t table;
    std::vector<Row> rows;
    const char* key;
};

struct Branch {
    int32_t table;
    bool startLookup;    // master records: the checks of ledger entries begin at the open period
    int32_t contactLink;  // the contact's field that names the record, 0: none
    std::vector<Check> checks;
    std::vector<Deletion> deletions;
};

Row number(int16_t f) { return {f, From::Number}; }
Row text(int16_t f, const char* t) { return {f, From::Text, t}; }

const std::vector<Branch>& branches() {
    const Row f1{1, From::Field1}, f3{3, From::Field3};
    static const std::vector<Branch> all = {
        {18, true, 5008,
         {{"onDelete_18-A", 21, {number(3), {4, From::Start}}, "Key21:3-4", "-", 1},
          {"onDelete_18-B", 21, {number(3), {36, From::Yes}}, "Key21:3-36", "+", 1},
          {"onDelete_18-C", 300, {number(13)}, "Key300:13", "-", 1},
          {"onDelete_18-D", 37, {text(1, "1"), number(68)}, "Key37:1-68", "-", 3}},
         {{97, {text(1, "1"), number(2)}, "Key97:1-2"},
          {287, {number(1)}, "Key287:1"},
          {222, {number(1)}, "Key222:1"},
          {18, {number(1)}, "Key18:1"}}},
        {23, true, 5009,
         {{"onDelete_23-A", 25, {number(3), {4, From::Start}}, "Key25:3-4", "-", 1},
          {"onDelete_23-B", 25, {number(3), {36, From::Yes}}, "Key25:3-36", "+", 1},
          {"onDelete_23-C", 39, {text(1, "1"), number(68)}, "Key39:1-68", "-", 3}},
         {{97, {text(1, "2"), number(2)}, "Key97:1-2"},
          {288, {number(1)}, "Key288:1"},
          {224, {number(1)}, "Key224:1"},
          {23, {number(1)}, "Key23:1"}}},
        // The item's refusals name the item ledger, the table of its first checks.
        {27, true, 0,
         {{"onDelete_32-A", 32, {number(2), {3, From::Start}}, "Key32:2-3", "-", 1},
          {"onDelete_32-B", 32, {number(2), {29, From::Yes}}, "Key32:2-29", "+", 1},
          {"onDelete_32-C", 32, {number(2), {29, From::No}, {30, From::No}}, "Key32:2-29-30", "-", 1},
          {"onDelete_32-D", 39, {text(1, "1"), text(5, "2"), number(6)}, "Key39:1-5-6", "-", 3},
          {"onDelete_32-E", 37, {text(1, "1"), text(5, "2"), number(6)}, "Key37:1-5-6", "-", 3},
          {"onDelete_32-F", 5406, {number(11)}, "Key5406:11", "-", 3},
          {"onDelete_32-G", 5407, {number(11)}, "Key5407:11", "-", 3}},
         {{97, {text(1, "3"), number(2)}, "Key97:1-2"},
          {99, {number(1)}, "Key99:1"},
          {28, {number(1)}, "Key28:1"},
          {30, {number(1)}, "Key30:1"},
          {5404, {number(1)}, "Key5404:1"},
          {5401, {number(2)}, "Key5401:2"},
          {90, {number(1)}, "Key90:1"},
          {279, {text(1, "2"), number(2)}, "Key279:1-2"},
          {280, {text(1, "2"), number(2)}, "Key280:1-2"},
          {27, {number(1)}, "Key27:1"}}},
        {156, true, 0,
         {{"onDelete_156-A", 203, {number(5), {4, From::Start}}, "Key203:5-4", "-", 1},
          {"onDelete_156-B", 37, {text(1, "1"), text(5, "3"), number(6)}, "Key37:1-5-6", "-", 1}},
         {{160, {number(2)}, "Key160:2"},
          {202, {text(1, "0"), number(2)}, "Key202:1-2"},
          {201, {text(2, "0"), number(3)}, "Key201:2-3"},
          {97, {text(1, "4"), number(2)}, "Key97:1-2"},
          {279, {text(1, "3"), number(2)}, "Key279:1-2"},
          {280, {text(1, "3"), number(2)}, "Key280:1-2"},
          {156, {number(1)}, "Key156:1"}}},
        {36, false, 0,
         {{"onDelete_36-A", 37, {f1, f3, text(58, "<>0")}, "Key37:1-3-58", "-", 3},
          {"onDelete_36-B", 37, {f1, f3, text(5495, "<>0")}, "Key37:1-3-5495", "-", 3},
          {"onDelete_36-C", 37, {f1, f3, text(72, "<>0")}, "Key37:1-3-72", "-", 3}},
         {{37, {f1, f3}, "Key37:1-3"}, {44, {f1, {2, From::Field3}}, "Key44:1-2"}, {36, {f1, f3}, "Key36:1-3"}}},
        // The purchase header clears the links of sales lines in place of a third check.
        {38, false, 0,
         {{"onDelete_38-A", 39, {f1, f3, text(58, "<>0")}, "Key39:1-3-58", "-", 3},
          {"onDelete_38-B", 39, {f1, f3, text(5495, "<>0")}, "Key39:1-3-5495", "-", 3}},
         {{39, {f1, f3}, "Key39:1-3"}, {43, {f1, {2, From::Field3}}, "Key43:1-2"}, {38, {f1, f3}, "Key38:1-3"}}},
        // Lines: their field checks read the line itself (a Check's table is its field).
        {37, false, 0,
         {{"onDelete_37-A", 58, {}, "", "", 0},
          {"onDelete_37-B", 5495, {}, "", "", 0},
          {"onDelete_37-C", 72, {}, "", "", 0}},
         {{37, {f1, f3, {80, From::Field4}}, "Key37:1-3-80"}, {37, {f1, f3, {4, From::Field4}}, "Key37:1-3-4"}}},
        {39, false, 0,
         {{"onDelete_39-A", 58, {}, "", "", 0}, {"onDelete_39-B", 5495, {}, "", "", 0}},
         {{39, {f1, f3, {80, From::Field4}}, "Key39:1-3-80"}, {39, {f1, f3, {4, From::Field4}}, "Key39:1-3-4"}}},
    };
    return all;
}

}  // namespace

Variant Validate::refusal(std::string_view label, const std::string& pendingNumber) {
    SetStopLabel(label);
    if (!pendingNumber.empty()) values[1] = pendingNumber;
    return pendingResult();
}

void Validate::deleteSet(int32_t table, const Variant& filterRows, const Variant& key) {
    Variant ret;
    std::vector<Variant> a{table, filterRows, key, Variant::byRef(ret)};
    lastLatestCode = NoAnswer;
    objectOf(Variant(lib().Connector()), "DeleteRecordset").invokeByName("DeleteRecordset", Method, a);
    lastLatestCode = ret.toI4();
    if (lastLatestCode != 0) fail(lib().GetErrorText(lastLatestCode, table, "DeleteRecordset"));
}

// The sales lines that purchase lines were made for lose that link.
void Validate::clearPurchaseLinks(const Variant& lineRows) {
    if (lineRows.isEmpty()) return;
    const Variant key = lib().GetKey("Key37:1-3-4");
    const Variant cleared = saveRecord({{71, std::string()}, {72, int16_t(0)}});
    const SafeArray& r = lineRows.array();
    for (int32_t i = r.lbound(1); i <= r.ubound(1); ++i)
        writeRecord(37,
                    filters({{1, "1"}, {3, lib().AsFilter(r.at(i, r.lbound(2)))}, {4, lib().AsFilter(r.at(i, r.lbound(2) + 1))}}),
                    cleared, key);
}

Variant Validate::DeleteData(CommandCall& call) {
    commandTable_ = integerParam(call, "TableNo");
    takeRecord(call, "Rec", rec);
    const int32_t table = commandTable_;
    const Branch* branch = nullptr;
    for (const Branch& b : branches())
        if (b.table == table) branch = &b;
    if (!branch) fail("Unexpected table '" + std::to_string(table) + "'");
    const bool line = table == 37 || table == 39;
    const Variant shownLines = rec;  // a line's Rec: the document's lines as its page showed them
    if (line && lineRecord(call).isEmpty()) return {};

    // Every filter text is a literal of the record's values.
    const std::string numberFilter = lib().AsFilter(Field(rec, 1, 0));
    std::string start;
    if (branch->startLookup) {
        const Variant period = readRecord(50, filters({{4, lib().GetVal("NaviNo")}}), updateLists_.number,
                                          lib().GetKey("Key50:4"));
        if (!period.isEmpty())
            start = ">=" + textOf(period.array().at(period.array().lbound(1) + lib().Column(updateLists_.number, 1)));
    }
    auto rowsOf = [&](const std::vector<Row>& rows) {
        std::vector<Variant> out;
        out.reserve(rows.size());
        for (const Row& r : rows) {
            std::string t;
            switch (r.from) {
            case From::Number: t = numberFilter; break;
            case From::Start: t = start; break;
            case From::Field1: t = lib().AsFilter(Field(rec, 1, 0)); break;
            case From::Field3: t = lib().AsFilter(Field(rec, 3, 0)); break;
            case From::Field4: t = lib().AsFilter(Field(rec, 4, 0)); break;
            case From::Yes: t = lib().GetVal("NaviYes"); break;
            case From::No: t = lib().GetVal("NaviNo"); break;
            case From::Text: t = r.text; break;
            }
            out.push_back(makeArray({int32_t(r.field), t}));
        }
        return makeArray(std::move(out));
    };

    const std::string pendingNumber = branch->startLookup ? numberFilter : std::string();
    for (const Check& c : branch->checks) {
        if (line) {
            if (!valuesEqual(Field(rec, c.table, 0), Variant(0))) return refusal(c.label, pendingNumber);
            continue;
        }
        if (!readOwn(c.table, rowsOf(c.rows), fieldList({c.column}), c.method, lib().GetKey(c.key)).isEmpty())
            return refusal(c.label, pendingNumber);
    }

    // The adjustments, each its own write, before anything is deleted.
    if (branch->contactLink) {
        const Variant contact = readRecord(5000, filters({{branch->contactLink, numberFilter}}), fieldList({1}),
                                           lib().GetKey(branch->contactLink == 5008 ? "Key5000:5008" : "Key5000:5009"));
        if (!contact.isEmpty())
            writeRecord(5000, filters({{1, lib().AsFilter(contact.array().at(contact.array().lbound(1)))}}),
                        saveRecord({{branch->contactLink, std::string()}}), lib().GetKey("Key5000:1"));
    }
    if (table == 38)
        clearPurchaseLinks(readSet(39, rowsOf({{1, From::Field1}, {3, From::Field3}, text(72, "<>0")}),
                                   fieldList({71, 72}), lib().GetKey("Key39:1-3-72")));
    // A line deleted with the header its page showed (Header, at its version) goes in one write that
    // compares the document as that page showed it, its link cleared in the same write: refused
    // whole, with the label RecordChanged, when the document changed since.
    const Variant header = line ? param(call, "Header").deref() : Variant();
    Variant writes;
    if (!header.isEmpty())
        gatherShown(table - 1, filters({{1, lib().AsFilter(Field(rec, 1, 0))}, {3, lib().AsFilter(Field(rec, 3, 0))}}),
                    header, shownLines, "Rec", writes);
    if (table == 39 && !valuesEqual(Field(rec, 72, 0), Variant(0))) {
        const Variant link = filters({{1, "1"}, {3, lib().AsFilter(Field(rec, 71, 0))}, {4, lib().AsFilter(Field(rec, 72, 0))}});
        const Variant cleared = saveRecord({{71, std::string()}, {72, int16_t(0)}});
        if (header.isEmpty()) writeRecord(37, link, cleared, lib().GetKey("Key37:1-3-4"));
        else AddToValues(writes, 37, link, cleared, lib().GetKey("Key37:1-3-4"));
    }

    Variant deletions;
    Variant& list = header.isEmpty() ? deletions : writes;
    for (const Deletion& d : branch->deletions) AddToValues(list, d.table, rowsOf(d.rows), Variant(), lib().GetKey(d.key));
    if (!header.isEmpty()) return runWrites(writes, table, "DeleteRecordset");
    const SafeArray& run = deletions.array();
    for (int32_t c = run.lbound(2); c <= run.ubound(2); ++c) deleteSet(run.at(0, c).toI4(), run.at(1, c), run.at(3, c));
    return true;
}

}  // namespace quellon::modules
