// SaveData: a record edited through Validate written back, a customer's or
// vendor's change carried over to its contact and on to the other side; and
// the marks that hand documents to the ERP's own processing.
#include <algorithm>

#include "modules/support/calendar.h"
#include "modules/support/value_text.h"
#include "modules/validation/validate.h"
#include "platform/automation/variant_ops.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

// The contact's fields; the customer's and vendor's lists are its first ones.
const std::vector<int32_t> ContactFields = {2, 3, 5, 6, 7, 9, 16, 17, 22, 24, 29, 35, 54, 86, 91, 102, 103, 5008, 5009};
// The contact's list without 29 and without the link fields 5008 and 5009. Field 1 is absent too,
// so a counterpart written with this list keeps its own number.
const std::vector<int32_t> PartnerFields = {2, 3, 5, 6, 7, 9, 16, 17, 22, 24, 35, 54, 86, 91, 102, 103};

// Takes the fields by value because the Czech list gets 11700 appended, which must not reach the
// shared constants. The result is a one-dimensional array starting at 0.
Variant listOf(std::vector<int32_t> fields, bool cz) {
    if (cz) fields.push_back(11700);
    SafeArray a = SafeArray::vector(0, static_cast<int32_t>(fields.size()) - 1);
    for (size_t i = 0; i < fields.size(); ++i) a.at(static_cast<int32_t>(i)) = fields[i];
    return Variant(std::move(a));
}

// Both sets are built once, on the first call, and then handed out by reference. The initializer
// is positional, so its order has to follow the members of UpdateLists.
const Validate::UpdateLists& builtUpdateLists(bool cz) {
    static const auto build = [](bool czech) {
        const Variant partner = listOf(PartnerFields, czech);
        return Validate::UpdateLists{fieldList({14, 15}), listOf(ContactFields, czech), partner, partner, fieldList({1})};
    };
    static const Validate::UpdateLists plain = build(false), czech = build(true);
    return cz ? czech : plain;
}

// How saving a customer and saving a vendor differ.
struct PartnerSide {
    int32_t table;
    // A change in one of these fields starts the carry-over to the contact. Field 54 is missing on
    // purpose of the flow: gatherSave stamps it with today before the comparison, so listing it
    // would make a save look like a change whenever the old date differs.
    std::vector<int32_t> compared;
    // ownOption must be nonzero for the contact to be written, otherOption in addition for the
    // counterpart.
    int32_t ownOption, otherOption;  // fields of the contact management setup
    int32_t contactLink, otherLink;  // fields of the contact naming this side and the other
    const char *contactKey, *otherKey, *otherName;
    int32_t otherTable;
    // The links 5008 and 5009 must stay as the contact has them, since Rec is a customer or vendor
    // and not the contact. The vendor side also leaves out 29.
    std::vector<int32_t> leftOut;  // of the contact's save record
};

// Every table other than 18 gets the vendor side, so callers must pass 18 or 23 only.
const PartnerSide& sideOf(int32_t table) {
    static const PartnerSide customer{18,
                                      {2, 3, 4, 5, 6, 7, 9, 15, 16, 17, 22, 24, 29, 35, 84, 86, 91, 92, 102, 103},
                                      14,
                                      15,
                                      5008,
                                      5009,
                                      "Key5000:5008",
                                      "Key23:1",
                                      "Vendor",
                                      23,
                                      {5008, 5009}};
    static const PartnerSide vendor{23,
                                    {2, 3, 4, 5, 6, 7, 9, 15, 16, 17, 22, 24, 35, 84, 86, 91, 92, 102, 103},
                                    15,
                                    14,
                                    5009,
                                    5008,
                                    "Key5000:5009",
                                    "Key18:1",
                                    "Customer",
                                    18,
                                    {29, 5008, 5009}};
    return table == 18 ? customer : vendor;
}

// A value of a one-dimensional record read with a column list.
Variant valueIn(CMLibrary& lib, const Variant& record, const Variant& columns, int32_t field) {
    const SafeArray& r = record.array();
    // Column gives a position counted from the start of the list, so the record's own lower bound
    // is added to it.
    return r.at(r.lbound(1) + lib.Column(columns, field));
}

}  // namespace

void Validate::assignUpdateLists() {
    updateLists_ = builtUpdateLists(text::toUpper(lib().GetVal("LanguageVersion")) == "CZ");
}

// Accepts only a two-dimensional array whose rows start at 0, with the field numbers in row 0 and
// at least one row of values below. The code that later reads row 1 relies on this check.
void Validate::takeRecord(const CommandCall& call, const char* name, Variant& member) {
    member = param(call, name).deref();
    if (!member.isArray()) fail(std::string("Parameter '") + name + "' must be an array");
    const SafeArray& a = member.array();
    if (a.dims() != 2 || a.lbound(1) != 0 || a.ubound(1) < 1) fail(std::string("Parameter '") + name + "' is not valid");
}

// Cuts one row out of a record of many: row 3 becomes row 1 of a two-row matrix, under a copy of
// the field numbers. The column bounds stay those of the source.
Variant Validate::saveRecord(const Variant& record, int32_t row) {
    const SafeArray& r = record.array();
    SafeArray s = SafeArray::matrix(0, 1, r.lbound(2), r.ubound(2));
    for (int32_t c = r.lbound(2); c <= r.ubound(2); ++c) {
        s.at(0, c) = r.at(r.lbound(1), c);
        s.at(1, c) = r.at(row, c);
    }
    return Variant(std::move(s));
}

// Builds the same two-row shape from field and value pairs, for writes that do not come from a
// whole record, such as a document's mark.
Variant Validate::saveRecord(const std::vector<std::pair<int32_t, Variant>>& fields) {
    SafeArray s = SafeArray::matrix(0, 1, 0, static_cast<int32_t>(fields.size()) - 1);
    int32_t c = 0;
    for (const auto& [field, value] : fields) {
        s.at(0, c) = field;
        s.at(1, c++) = value;
    }
    return Variant(std::move(s));
}

// Replaces Rec by the one chosen line, so that afterwards the line is row 1 whatever RowNo was. A
// RowNo of zero or less gives Empty, which makes SaveData end without a write; one past the last
// row is an error.
Variant Validate::lineRecord(const CommandCall& call) {
    const int32_t row = integerParam(call, "RowNo");
    if (row <= 0) return {};
    const SafeArray& r = rec.array();
    if (row > r.ubound(1)) fail("Parameter 'RowNo' is beyond the last row of 'Rec'");
    rec = saveRecord(rec, row);
    return rec;
}

Variant Validate::SaveData(CommandCall& call) {
    Variant writes;
    if (!gatherSave(call, writes)) return {};
    const SafeArray& w = writes.array();
    // Errors are reported under the table of the first gathered write. For a document saved with
    // lines that is the line table, as the lines are gathered before the header.
    return runWrites(writes, w.at(0, w.lbound(2)).toI4(), "PutRecordCols");
}

// Fills rec, xRec and the command's table from the call and collects the writes without carrying
// any out. False means there is nothing to write; an unknown table is an error.
bool Validate::gatherSave(const CommandCall& call, Variant& writes) {
    commandTable_ = integerParam(call, "TableNo");
    takeRecord(call, "Rec", rec);
    takeRecord(call, "xRec", xRec);
    const int32_t table = commandTable_;
    auto byNumber = [&](const Variant& record) { return filters({{1, lib().AsFilter(Field(record, 1, 1))}}); };
    switch (table) {
    case 18:
    case 23:
    case 27:
    case 156: {
        const int32_t dateField = table == 27 ? 62 : table == 156 ? 26 : 54;
        // The stamp goes into rec before it is copied for the write, so the partner's own record
        // and those that gatherPartner derives from it carry the same date.
        Field(rec, dateField, 1, Variant(today()));
        AddToValues(writes, table, byNumber(rec), saveRecord(rec, rec.array().lbound(1) + 1), Variant());
        if (table == 18 || table == 23) gatherPartner(table, writes);
        return true;
    }
    case 36:
    case 38: {
        const Variant lines_ = param(call, "Lines").deref();
        // Lines live in the table after their header's: 37 for 36 and 39 for 38.
        const int32_t lineTable = table + 1;
        const Variant document =
            filters({{1, lib().AsFilter(Field(rec, 1, 1))}, {3, lib().AsFilter(Field(rec, 3, 1))}});
        // Without Lines only the header is written.
        if (!lines_.isEmpty()) {
            if (!lines_.isArray() || lines_.array().dims() != 2) fail("Parameter 'Lines' must be an array of lines");
            const SafeArray& l = lines_.array();
            bool versioned = false;
            for (int32_t c = l.lbound(2); c <= l.ubound(2); ++c) versioned = versioned || l.at(l.lbound(1), c).toI4() == VersionField;
            if (versioned) {
                // Lines that name their versions are the document's lines as its page showed them,
                // all of them in the order of their numbers: the write is refused when the
                // document's lines are others now, or one of them changed since.
                AddToValues(writes, lineTable, document, lines_, Variant());
            } else {
                // Each line is a write of its own, filtered by fields 1, 3 and 4, so lines of the
                // document that were not passed are left alone. The loop starts one row down
                // because the first row holds field numbers.
                for (int32_t r = l.lbound(1) + 1; r <= l.ubound(1); ++r) {
                    const Variant line = saveRecord(lines_, r);
                    AddToValues(writes, lineTable,
                                filters({{1, lib().AsFilter(Field(line, 1, 1))},
                                         {3, lib().AsFilter(Field(line, 3, 1))},
                                         {4, lib().AsFilter(Field(line, 4, 1))}}),
                                line, Variant());
                }
            }
        }
        AddToValues(writes, table, document, saveRecord(rec, rec.array().lbound(1) + 1), Variant());
        return true;
    }
    case 37:
    case 39: {
        const Variant line = lineRecord(call);
        if (line.isEmpty()) return false;
        AddToValues(writes, table,
                    filters({{1, lib().AsFilter(Field(line, 1, 1))},
                             {3, lib().AsFilter(Field(line, 3, 1))},
                             {4, lib().AsFilter(Field(line, 4, 1))}}),
                    line, Variant());
        return true;
    }
    default: fail("Unexpected table '" + std::to_string(table) + "'");
    }
}

// The contact and the counterpart follow a changed customer or vendor; every
// read and check comes before the first write.
void Validate::gatherPartner(int32_t table, Variant& writes) {
    // Works in stages that may end early: no change, option off or no linked contact each leave
    // just the writes gathered so far. A missing setup record or a missing counterpart fails
    // instead.
    const PartnerSide& side = sideOf(table);
    bool changed = false;
    for (int32_t f : side.compared) {
        const Variant now = Field(rec, f, 1), was = Field(xRec, f, 1);
        // Null on either side gives nothing to compare, so the field does not count as changed.
        if (now.type() == VarType::Null || was.type() == VarType::Null) continue;
        if (!valuesEqual(now, was)) {
            changed = true;
            break;
        }
    }
    if (!changed) return;
    const Variant setup = readRecord(5007, Variant(), updateLists_.setup, Variant());
    if (setup.isEmpty()) fail("Contact Management Setup Primary Key '' does not exist");
    if (valueIn(lib(), setup, updateLists_.setup, side.ownOption).toI4() == 0) return;
    const Variant contactFilter = filters({{side.contactLink, lib().AsFilter(Field(rec, 1, 1))}});
    const Variant contactKey = lib().GetKey(side.contactKey);
    const Variant contact = readRecord(5000, contactFilter, updateLists_.contact, contactKey);
    if (contact.isEmpty()) return;

    const SafeArray& cols = updateLists_.contact.array();
    std::vector<std::pair<int32_t, Variant>> fields;
    for (const Variant& f : cols.elements()) {
        const int32_t field = f.toI4();
        // Values come from Rec and not from the contact just read, which serves to prove that the
        // contact exists and to name the counterpart.
        if (std::find(side.leftOut.begin(), side.leftOut.end(), field) == side.leftOut.end())
            fields.emplace_back(field, Field(rec, field, 1));
    }
    SafeArray contactSave = SafeArray::matrix(0, 1, 0, static_cast<int32_t>(fields.size()) - 1);
    for (size_t i = 0; i < fields.size(); ++i) {
        contactSave.at(0, static_cast<int32_t>(i)) = fields[i].first;
        contactSave.at(1, static_cast<int32_t>(i)) = fields[i].second;
    }
    AddToValues(writes, 5000, contactFilter, Variant(std::move(contactSave)), contactKey);

    // The contact's write is already gathered here, so switching off the other side still updates
    // the contact.
    if (valueIn(lib(), setup, updateLists_.setup, side.otherOption).toI4() == 0) return;
    const std::string other = textOf(valueIn(lib(), contact, updateLists_.contact, side.otherLink));
    if (other.empty()) return;
    const Variant& otherList = side.otherTable == 18 ? updateLists_.customer : updateLists_.vendor;
    const Variant otherFilter = filters({{1, lib().AsFilter(other)}});
    const Variant otherKey = lib().GetKey(side.otherKey);
    // Since nothing has been written yet, a link to a counterpart that does not exist stops the
    // whole save, the customer or vendor included.
    if (readRecord(side.otherTable, otherFilter, otherList, otherKey).isEmpty())
        fail(std::string(side.otherName) + " No. '" + other + "' does not exist");
    const SafeArray& o = otherList.array();
    SafeArray otherSave = SafeArray::matrix(0, 1, 0, o.ubound(1) - o.lbound(1));
    for (int32_t i = o.lbound(1); i <= o.ubound(1); ++i) {
        // The save record starts at column 0 whatever the lower bound of the list, hence the shift
        // by it.
        otherSave.at(0, i - o.lbound(1)) = o.at(i);
        otherSave.at(1, i - o.lbound(1)) = Field(rec, o.at(i).toI4(), 1);
    }
    AddToValues(writes, side.otherTable, otherFilter, Variant(std::move(otherSave)), otherKey);
}

// Adds two writes under the same document filter, one with the header's versions and one with
// those of its lines, in the table after the header's.
void Validate::gatherShown(int32_t headerTable, const Variant& document, const Variant& header, const Variant& lines,
                           const char* linesName, Variant& writes) {
    // A set of versions alone writes nothing: the connector compares them inside the write.
    auto versionsOf = [](const Variant& records, const char* name) {
        const std::string shape = std::string("Parameter '") + name + "' must be records with their versions";
        int32_t rows = 0, column = 0;
        if (!records.isEmpty()) {
            if (!records.isArray() || records.array().dims() != 2 || records.array().lbound(1) != 0) fail(shape);
            const SafeArray& r = records.array();
            // One below the first column stands for "not found", so a record without a version
            // column is refused after the search.
            column = r.lbound(2) - 1;
            for (int32_t c = r.lbound(2); c <= r.ubound(2); ++c)
                if (valuesEqual(r.at(0, c), Variant(VersionField))) column = c;
            if (column < r.lbound(2)) fail(shape);
            rows = r.ubound(1);
        }
        // Row 0 names the field and each record adds a row: three lines give four rows. Empty
        // input gives the heading alone, a set that holds no records.
        SafeArray out = SafeArray::matrix(0, rows, 0, 0);
        out.at(0, 0) = VersionField;
        for (int32_t row = 1; row <= rows; ++row) out.at(row, 0) = records.array().at(row, column);
        return Variant(std::move(out));
    };
    AddToValues(writes, headerTable, document, versionsOf(header, "Header"), Variant());
    AddToValues(writes, headerTable + 1, document, versionsOf(lines, linesName), Variant());
}

// Sends all gathered writes in one PutRecords call and turns its code into the result: true for 0
// or for nothing to write, a refusal for a changed record, an error for the rest.
Variant Validate::runWrites(const Variant& writes, int32_t table, const char* method) {
    if (writes.isEmpty()) return true;
    Variant ret;
    std::vector<Variant> a{writes, Variant::byRef(ret)};
    try {
        objectOf(Variant(lib().Connector()), "PutRecords").invokeByName("PutRecords", Method, a);
    } catch (const std::exception& e) {
        // The flag is set before the exception travels on, so that whoever catches it can tell a
        // lost answer, after which the write may have taken place, from a plain failure.
        writeInDoubt_ = answerLost(e);
        throw;
    }
    lastLatestCode = ret.toI4();
    writeInDoubt_ = lastLatestCode == WriteInDoubt;
    // Has to come before the general check, which would turn a record changed by someone else into
    // an error instead of a refusal the caller can handle.
    if (lastLatestCode == RecordChangedCode) return refusal("RecordChanged", {});
    if (lastLatestCode != 0) fail(lib().GetErrorText(lastLatestCode, table, method));
    return true;
}

// ---- marks and the cache flag ----

Variant Validate::markDocument(const CommandCall& call, const char* documentType, bool withOrder) {
    // The field to mark is configured for each table: table 36 looks for the setting
    // "Table36ToProcessField".
    const int32_t table = integerParam(call, "TableNo");
    if (table <= 0) fail("Parameter 'TableNo' must not be empty");
    const std::string name = "Table" + std::to_string(table) + "ToProcessField";
    const std::string setting = lib().GetVal(name);
    int32_t field = 0;
    // A blank setting leaves the field at 0 and ends in the message below that asks for it, while
    // text that is no number gets a message of its own.
    if (!lib().IsBlank(setting)) {
        try {
            field = Variant(setting).toI4();
        } catch (...) {
            fail("Init value '" + name + "' must be a number");
        }
    }
    if (field <= 0) fail("You must specify parameter '" + name + "' in ini file");
    const Variant docNo = param(call, "DocNo").deref();
    if (docNo.isEmpty() || lib().IsBlank(docNo)) fail("Parameter 'DocNo' must not be empty");
    // An order as its page showed it (Rec, with Lines) is saved and marked in the same write, so
    // that the mark lands only on the order that page showed, with what its user changed.
    Variant writes;
    if (withOrder && !param(call, "Rec").isEmpty()) {
        // The order's writes are gathered first and the mark is added behind them; without Rec the
        // mark is the only write.
        gatherSave(call, writes);
        commandTable_ = 0;  // a mark's failure is logged under no table, saved with it or not
    }
    // The number is a literal: a number holding filter characters marks no other document.
    AddToValues(writes, table, filters({{1, documentType}, {3, lib().AsFilter(docNo)}}), saveRecord({{field, 1}}), Variant());
    return runWrites(writes, table, "PutRecordCols");
}

Variant Validate::MakeOrder(CommandCall& call) { return markDocument(call, "0", false); }
// Only this command passes true, so the other two ignore a Rec in the call and write just the
// mark. The quoted number is the document type that the filter on field 1 asks for.
Variant Validate::PostOrder(CommandCall& call) { return markDocument(call, "1", true); }
Variant Validate::PostCMemo(CommandCall& call) { return markDocument(call, "3", false); }

Variant Validate::ClearCache(CommandCall&) {
    clearUserCache();
    return true;
}

}  // namespace quellon::modules
