// The price calculator's last steps: the extended text, the unit of measure
// text and the descriptions in the customer's translation, and the
// quantity-discount and invoice-discount tables.
#include <vector>

#include "modules/support/price.h"
#include "modules/support/shop_library.h"
#include "modules/support/value_text.h"

namespace quellon::modules::shop {

namespace {

Variant filterRow(int16_t fieldNo, Variant value) { return makeArray({fieldNo, std::move(value)}); }

}  // namespace

void CMPrice::readExtendedText() {
    Variant key = parent_->GetKey("Key279:1-2-3-5-6");
    // An item without a text ends with an empty text, not with Empty and not with the text of the
    // previous item.
    extendedText_ = std::string();
    const std::string item = literal(itemNo_);
    // Reads the text header into table279Rec_. Extra conditions go between the language and the
    // dates, which is the order of fields 3, 7, 5, 6 in the second key's name.
    auto header = [&](const std::string& language, std::vector<Variant> more, const Variant& headerKey) {
        std::vector<Variant> rows{filterRow(1, "2"), filterRow(2, item), filterRow(3, language)};
        for (Variant& row : more) rows.push_back(std::move(row));
        rows.push_back(filterRow(5, upToToday_));
        rows.push_back(filterRow(6, fromTodayOrBlank_));
        table279Rec_ = readRecord(279, makeArray(std::move(rows)), table279Cols_, "+", headerKey);
    };
    std::string language = "''";
    if (!translation_.empty()) {
        language = literal(translation_);
        header(language, {}, key);
        if (table279Rec_.isEmpty()) {
            // Without a text in the customer's language, only a blank-language
            // text marked for all languages stands in.
            language = "''";
            header(language, {filterRow(7, parent_->GetVal("NaviYes"))}, parent_->GetKey("Key279:1-2-3-7-5-6"));
        }
    } else {
        // A customer without a translation code gets a blank-language text whether or not field 7
        // is set.
        header(language, {}, key);
    }
    if (table279Rec_.isEmpty()) return;
    Variant columns = makeArray({int16_t(6)});
    // Field 4 of the header ties the lines to that one text, as an item may have several.
    Variant lines = readRecords(280,
                                makeArray({filterRow(1, "2"), filterRow(2, item), filterRow(3, language),
                                           filterRow(4, textOf(field(table279Rec_, table279Cols_, 4)))}),
                                columns);
    if (lines.isEmpty()) return;
    const SafeArray& rows = lines.array();
    const int32_t column = parent_->Column(columns, int16_t(6));
    std::string text;
    for (int32_t r = rows.lbound(1); r <= rows.ubound(1); ++r) {
        // The break goes between lines only, so "A" and "B" become "A<br>B" with none at either
        // end.
        if (r > rows.lbound(1)) text += "<br>";
        text += textOf(rows.at(r, column));
    }
    extendedText_ = std::move(text);
}

// Each better text replaces the one before: first the bare unit code, then its description, then
// the translated description. A missing record leaves the previous text in place.
void CMPrice::readUnitOfMeasure() {
    std::string unit = textOf(field(table27Rec_, table27Cols_, 8));
    unitOfMeasure_ = unit;
    if (unit.empty()) return;
    Variant record = readRecord(204, makeArray({filterRow(1, literal(unit))}), makeArray({int16_t(2)}), "-");
    // Only one column was requested, so the value is at index 0 without a column lookup.
    if (!record.isEmpty()) unitOfMeasure_ = textOf(record.array().at(0));
    if (translation_.empty()) return;
    record = readRecord(5402, makeArray({filterRow(1, literal(unit)), filterRow(2, literal(translation_))}),
                        makeArray({int16_t(3)}), "-");
    if (!record.isEmpty()) unitOfMeasure_ = textOf(record.array().at(0));
}

void CMPrice::readDescriptions() {
    itemDescription_ = textOf(field(table27Rec_, table27Cols_, 3));
    itemDescription2_ = textOf(field(table27Rec_, table27Cols_, 5));
    if (translation_.empty()) return;
    Variant columns = makeArray({int16_t(3), int16_t(4)});
    Variant record = readRecord(
        30, makeArray({filterRow(1, literal(itemNo_)), filterRow(5400, "''"), filterRow(2, literal(translation_))}),
        columns, "-");
    if (record.isEmpty()) return;
    // Both descriptions are taken from the translation together, even if the second is blank, so
    // that two languages are never mixed.
    itemDescription_ = textOf(field(record, columns, 3));
    itemDescription2_ = textOf(field(record, columns, 4));
}

// Must run after readUnitOfMeasure, whose text goes into each row.
void CMPrice::readQuantityDiscounts() {
    if (!qtyDiscAllowed_) return;
    Variant columns = makeArray({int16_t(3), int16_t(4)});
    Variant rows = readRecords(29, makeArray({filterRow(1, literal(field(table27Rec_, table27Cols_, 13)))}), columns);
    if (rows.isEmpty()) {
        // With no steps to show, the discount is reported as not allowed, so callers need not
        // expect an allowed discount with an Empty table.
        qtyDiscAllowed_ = false;
        return;
    }
    const SafeArray& found = rows.array();
    const int32_t quantity = parent_->Column(columns, int16_t(3)), percent = parent_->Column(columns, int16_t(4));
    // The table starts at row 0 whatever bounds the records came with: rows 1 to 3 become 0 to 2.
    // Its columns are minimum quantity, unit text and percentage.
    SafeArray table = SafeArray::matrix(0, found.ubound(1) - found.lbound(1), 0, 2);
    for (int32_t r = found.lbound(1); r <= found.ubound(1); ++r) {
        const int32_t row = r - found.lbound(1);
        table.at(row, 0) = found.at(r, quantity);
        table.at(row, 1) = unitOfMeasure_;
        table.at(row, 2) = found.at(r, percent);
    }
    qtyDisc_ = Variant(std::move(table));
}

void CMPrice::readInvoiceDiscounts() {
    if (!invDiscAllowed_) return;
    Variant columns = makeArray({int16_t(5), int16_t(2), int16_t(3), int16_t(4)});
    Variant rows = readRecords(19, makeArray({filterRow(1, literal(field(table18Rec_, table18Cols_, 33)))}), columns);
    if (rows.isEmpty()) {
        invDiscAllowed_ = false;
        return;
    }
    // The records are handed on as read, so the order of the column list above is the column order
    // that users of InvDisc() see.
    invDisc_ = std::move(rows);
}

}  // namespace quellon::modules::shop
