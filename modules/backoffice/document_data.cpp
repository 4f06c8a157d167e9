/*
 * Fills the computed cells beside the rows a command has already read, one function for document
 * headers and one for document lines. Each takes its source description from the command's
 * context, uses the norm columns to identify the document or line, reads that record again through
 * the module and writes into call.cells. Fields are found by position: a record comes back in the
 * order of the field list it was asked with, so list and lookup have to match. A missing record or
 * an unknown column name fails the whole call.
 */
#include "modules/backoffice/document_data.h"

#include <algorithm>
#include <array>
#include <optional>

#include "modules/backoffice/frame/computed_columns.h"
#include "modules/support/value_text.h"
#include "platform/automation/variant_ops.h"
#include "platform/text/casefold.h"

namespace quellon::modules {

namespace {

// The company information fields, in the order they are read.
constexpr std::array<int16_t, 11> CompanyFields = {2, 4, 5, 6, 7, 10, 11, 12, 14, 19, 30};

// Selects the branch of fillHeaderColumns that computes the cell.
enum class Kind { Company, Lookup, Currency, VATAmount, DiscountAmount };

// One computed header column: a company field, or a code of the header
// (`field`, 0 for the source's country field) described in `table`.
struct HeaderColumn {
    const char* name;
    Kind kind;
    int16_t field = 0;
    int32_t table = 0;
    // The field of `table` whose value becomes the cell, once its record is found by the code in
    // field 1.
    int16_t valueField = 0;
};

// A lookup row reads as header field, table, value field. ShipToCountry takes the code in header
// field 93, finds the record of table 9 whose field 1 equals it and shows that record's field 2.
// Header fields named here must also be in the source's field list.
const HeaderColumn HeaderColumns[] = {
    {"Address", Kind::Company, 4},
    {"Address2", Kind::Company, 5},
    {"BankAccountNo", Kind::Company, 14},
    {"BankName", Kind::Company, 12},
    {"City", Kind::Company, 6},
    {"FaxNo", Kind::Company, 10},
    {"GiroNo", Kind::Company, 11},
    {"Name", Kind::Company, 2},
    {"PhoneNo", Kind::Company, 7},
    {"VATRegNo", Kind::Company, 19},
    {"ZIP", Kind::Company, 30},
    {"Country", Kind::Lookup, 0, 9, 2},
    {"ShipToCountry", Kind::Lookup, 93, 9, 2},
    {"PaymentTerms", Kind::Lookup, 23, 3, 5},
    {"SalesPerson", Kind::Lookup, 43, 13, 2},
    {"Purchaser", Kind::Lookup, 43, 13, 2},
    {"ShipmentMethod", Kind::Lookup, 27, 10, 2},
    {"Currency", Kind::Currency, 32},
    {"VATAmount", Kind::VATAmount},
    {"DiscountAmount", Kind::DiscountAmount},
};

Variant fieldList(std::initializer_list<int16_t> fields) {
    std::vector<Variant> v(fields.begin(), fields.end());
    return makeArray(std::move(v));
}

Variant filterRow(int16_t field, std::string text) { return makeArray({field, std::move(text)}); }

// Goes by the array's own lower bound, so it does not matter whether the record counts from 0 or
// 1.
const Variant& firstOf(const Variant& record) { return record.array().at(record.array().lbound(1)); }

// The columns the command offers, each resolved once; an unknown name stays
// unresolved and fails where the row reaches it.
std::vector<const HeaderColumn*> resolve(const CommandCall& call) {
    std::vector<const HeaderColumn*> out;
    const int32_t columns = static_cast<int32_t>(call.calc.array().size());
    for (int32_t c = 0; c < columns; ++c) {
        const std::string name = calcName(call, c);
        // Being in HeaderColumns is not enough: the command must offer the column too. Both
        // comparisons ignore case.
        const bool offered = std::any_of(call.def->calc.begin(), call.def->calc.end(),
                                         [&](const CalcColumn& o) { return text::iequals(o.name, name); });
        const HeaderColumn* found = nullptr;
        if (offered)
            for (const HeaderColumn& h : HeaderColumns)
                if (text::iequals(h.name, name)) found = &h;
        // A null entry is kept rather than skipped, so that index c still means the same column in
        // call.calc and call.cells.
        out.push_back(found);
    }
    return out;
}

// The document's own rows: by type and number for an open document, by number for a posted one.
Variant documentFilter(const std::string& type, const std::string& number, std::optional<std::string> line = {}) {
    // Field 1 is the type, 3 the number and 4 the line. A posted document "1001" with line "10000"
    // gives the rows {3, "1001"} and {4, "10000"}; with a type, a row for field 1 comes first.
    std::vector<Variant> rows;
    if (!type.empty()) rows.push_back(filterRow(1, type));
    rows.push_back(filterRow(3, number));
    if (line) rows.push_back(filterRow(4, *line));
    return makeArray(std::move(rows));
}

}  // namespace

void fillHeaderColumns(ModuleFrame& m, CommandCall& call) {
    const HeaderSource& s = *static_cast<const HeaderSource*>(call.def->context.get());
    CMLibrary& lib = m.lib();
    // The offset of the document number within a result row. Without it no row could be matched to
    // its header, so the call stops before reading anything.
    const int32_t numberAt = lib.Column(call.norm, 3);
    if (numberAt < 0) fail("Required field 'norm.3' is missing in parameter 'Fields'");
    std::vector<Variant> companyList(CompanyFields.begin(), CompanyFields.end());
    // Company and setup are read even if no requested column uses them, so a missing one fails
    // every header call that gets this far.
    Variant company = m.readRecord(79, Variant(), makeArray(std::move(companyList)), Variant());
    if (company.isEmpty()) fail("Company Information not found");
    Variant setup = m.readRecord(98, Variant(), fieldList({71}), Variant());
    if (setup.isEmpty()) fail("General Ledger Setup informations not found");
    // Stands in for the currency of documents whose own currency code is blank.
    const Variant localCurrency = textOf(firstOf(setup));

    const std::vector<const HeaderColumn*> columns = resolve(call);
    std::vector<Variant> rereadList(s.fields.begin(), s.fields.end());
    const Variant reread = makeArray(std::move(rereadList));
    const SafeArray& companyRecord = company.array();
    const SafeArray& rows = call.result.array();
    for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) {
        const std::string number = lib.AsFilter(rows.at(r, rows.lbound(2) + numberAt));
        Variant header = m.readRecord(s.table, documentFilter(s.type, number), reread, Variant());
        if (header.isEmpty())
            fail(s.type.empty() ? s.record + " No.=" + number + " not found"
                                : s.record + " Document Type=" + s.type + ", No.=" + number + " not found");
        const SafeArray& h = header.array();
        // Turns a field number into its position in s.fields, which is also its offset in the
        // record: with fields {3, 23, 43}, field 43 is at offset 2. The field must be in the list,
        // since a missing one would give an offset past the end.
        auto headerField = [&](int16_t field) -> const Variant& {
            const auto at = std::find(s.fields.begin(), s.fields.end(), field);
            return h.at(h.lbound(1) + static_cast<int32_t>(at - s.fields.begin()));
        };
        for (size_t c = 0; c < columns.size(); ++c) {
            const HeaderColumn* column = columns[c];
            // The name is judged only here, so a result without rows never fails over an unknown
            // column.
            if (!column) unknownField(call, static_cast<int32_t>(c));
            Variant& cell = call.cells.at(r, static_cast<int32_t>(c));
            switch (column->kind) {
            case Kind::Company: {
                const auto at = std::find(CompanyFields.begin(), CompanyFields.end(), column->field);
                cell = companyRecord.at(companyRecord.lbound(1) + static_cast<int32_t>(at - CompanyFields.begin()));
                break;
            }
            case Kind::Lookup: {
                // Set first, so that a blank code or a code without a record leaves an empty text
                // and not an empty Variant.
                cell = std::string();
                const Variant& code = headerField(column->field ? column->field : s.countryField);
                if (textOf(code).empty()) break;
                Variant found = m.readRecord(column->table, makeArray({filterRow(1, lib.AsFilter(code))}),
                                             fieldList({column->valueField}), Variant());
                if (!found.isEmpty()) cell = firstOf(found);
                break;
            }
            case Kind::Currency: {
                const Variant& code = headerField(32);
                cell = textOf(code).empty() ? localCurrency : code;
                break;
            }
            // With 121 in field 61 and 100 in field 60 the cell is 21.
            case Kind::VATAmount: cell = numberOf(headerField(61)) - numberOf(headerField(60)); break;
            case Kind::DiscountAmount: {
                double amount = 0;
                // The discounts are subtracted from zero, which turns their sign: lines holding -5
                // and -2.5 give 7.5. A document without lines gives 0.
                Variant lines = m.readSet(s.lineTable, documentFilter(s.type, number), fieldList({69}), Variant());
                if (!lines.isEmpty()) {
                    const SafeArray& l = lines.array();
                    for (int32_t i = l.lbound(1); i <= l.ubound(1); ++i) amount -= numberOf(l.at(i, l.lbound(2)));
                }
                cell = amount;
                break;
            }
            }
        }
    }
}

// Works on the lines of a single document: its number comes from the call's norm.3 parameter, and
// only the line number is taken from each row. A command has one computed column, which the
// source's vendorItemNo flag selects; any other name fails at the first row.
void fillLineColumns(ModuleFrame& m, CommandCall& call) {
    const LineSource& s = *static_cast<const LineSource*>(call.def->context.get());
    CMLibrary& lib = m.lib();
    const int32_t lineAt = lib.Column(call.norm, 4);
    if (lineAt < 0) fail("Required field 'norm.4' is missing in parameter 'Fields'");
    const std::string number = lib.AsFilter(ModuleFrame::param(call, "norm.3"));
    const char* wanted = s.vendorItemNo ? "VendItemNo" : "Amount";
    const Variant columns = s.vendorItemNo ? fieldList({5, 6}) : fieldList({29, 69});
    const int32_t calcCount = static_cast<int32_t>(call.calc.array().size());
    const SafeArray& rows = call.result.array();
    for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) {
        const std::string line = lib.AsFilter(rows.at(r, rows.lbound(2) + lineAt));
        Variant record = m.readRecord(s.table, documentFilter(s.type, number, line), columns, Variant());
        if (record.isEmpty())
            fail(s.record + (s.type.empty() ? " (No.=" : " (Type=" + s.type + ", No.=") + number +
                 ", Line No.=" + line + ") not found");
        const SafeArray& l = record.array();
        // For a vendor item number these are fields 5 and 6, otherwise the two amounts in fields
        // 29 and 69. They refer into `record`, which has to live as long as they are used.
        const Variant &first = l.at(l.lbound(1)), &second = l.at(l.lbound(1) + 1);
        for (int32_t c = 0; c < calcCount; ++c) {
            if (!text::iequals(calcName(call, c), wanted)) unknownField(call, c);
            Variant& cell = call.cells.at(r, c);
            if (!s.vendorItemNo) {
                // With 100 in field 29 and 5 in field 69 the cell is 105.
                cell = numberOf(first) + numberOf(second);
                continue;
            }
            cell = std::string();
            // Only where field 5 equals 2 is field 6 used as a key into table 27; other lines keep
            // the empty text.
            if (!valuesEqual(first, 2)) continue;
            Variant item = m.readRecord(27, makeArray({filterRow(1, lib.AsFilter(second))}), fieldList({32}), Variant());
            if (!item.isEmpty()) cell = firstOf(item);
        }
    }
}

}  // namespace quellon::modules
