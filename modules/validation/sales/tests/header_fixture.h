#pragma once
// The document-header rules on the fixture company "Header": customers,
// vendors, ship-to and order addresses, payment terms and methods, currencies
// with their rates and the setups, beside the sales fixture's items and prices
// for the lines a header change rebuilds.
#include <algorithm>

#include "modules/validation/sales/tests/sales_fixture.h"

namespace quellon::modules::testing {

class HeaderFixture : public SalesFixture {
protected:
    HeaderFixture() {
        company = "Header";
        for (auto [name, value] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"Current", "C"}, {"Day", "D"}, {"WeekDay", "WD"}, {"Week", "W"}, {"Month", "M"},
                 {"Quarter", "Q"}, {"Year", "Y"}, {"Key18:1", "1"}, {"Key23:1", "1"}, {"Websetup", "50003"},
                 {"PurchaseQuote", "Quote"}, {"PurchaseOrder", "Order"}, {"PurchaseInvoice", "Invoice"},
                 {"PurchaseCreditMemo", "Credit Memo"}})
            initList->add(name, value);
    }

    using Fields = SalesFixture::Fields;
    // A document header carrying every field the header rules read or write:
    // order H1 dated 2026-01-01 in local currency, no customer or vendor yet.
    static Variant document(const Fields& changes = {}) {
        static const int32_t all[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12,  13,  14,  15,  16,  17,  18,  19,
                                      20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,  31,  32,  33,  34,  35,  36,  37,
                                      40, 41, 43, 55, 62, 63, 70, 71, 72, 74, 76,  77,  78,  79,  80,  81,  82,  83,
                                      84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94,  95,  97,  98,  99,  101, 102, 104,
                                      105, 107, 108, 109, 114, 115, 116, 117, 118, 119, 11700};
        Fields h;
        for (int32_t f : all) h[f] = Variant("");
        for (int32_t f : {19, 20, 21, 24, 26, 99}) h[f] = Variant();
        for (int32_t f : {25, 33, 94, 117, 119}) h[f] = 0.0;
        h[1] = 1;
        h[3] = "H1";
        h[35] = false;
        h[36] = true;
        h[19] = h[20] = h[99] = Date{46023};
        for (const auto& [k, v] : changes) h[k] = v;
        return record(h);
    }
    // A document line with the fields of the sales fixture's lines and those a
    // header change writes or tests.
    static Variant docLine(const Fields& changes = {}) {
        const Variant base = line();
        const SafeArray& a = base.array();
        Fields l;
        for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c) l[a.at(0, c).toI4()] = a.at(1, c);
        for (int32_t f : {71, 73, 78, 79, 80, 81, 82, 83, 97}) l[f] = Variant();
        l[3] = "H1";
        for (const auto& [k, v] : changes) l[k] = v;
        return record(l);
    }
    // Several lines in one array: row 0 the fields, then one row per line.
    static Variant manyLines(const std::vector<Variant>& rows) {
        const SafeArray& first = rows.front().array();
        SafeArray out = SafeArray::matrix(0, static_cast<int32_t>(rows.size()), first.lbound(2), first.ubound(2));
        for (int32_t c = first.lbound(2); c <= first.ubound(2); ++c) out.at(0, c) = first.at(0, c);
        for (size_t r = 0; r < rows.size(); ++r)
            for (int32_t c = first.lbound(2); c <= first.ubound(2); ++c)
                out.at(static_cast<int32_t>(r) + 1, c) = rows[r].array().at(1, c);
        return Variant(std::move(out));
    }
    // The module's state as the command leaves it before a header rule.
    void prepareHeader(const Variant& head, const Variant& lines = {}, int32_t fieldNo = 0) {
        module->xRec = head;
        module->rec = head;
        module->xLines = lines;
        module->lines = lines;
        module->SetStopLabel("");
        module->currentFieldNo = fieldNo;
        ASSERT_TRUE(module->InitRoundingPrecision());
    }
    static Variant recOf(const Variant& r) { return r.array().at(0); }
    // "f=v;..." of a record (row 1) or of row r of lines.
    static std::string fieldsOf(const Variant& record, std::initializer_list<int32_t> list, int32_t row = 1) {
        std::string out;
        for (int32_t f : list) out += (out.empty() ? "" : ";") + std::to_string(f) + "=" + textOf(cell(record, f, row));
        return out;
    }
    std::string headerFields(std::initializer_list<int32_t> list) { return fieldsOf(module->rec, list); }
    // Connector reads of a table since forget().
    size_t readsOf(int32_t table) const {
        const std::string prefix = "GetRecordCols " + std::to_string(table) + " ";
        const std::string whole = "GetRecordCols " + std::to_string(table);
        return static_cast<size_t>(std::count_if(gateway->calls.begin(), gateway->calls.end(), [&](const std::string& c) {
            return c.starts_with(prefix) || c == whole;
        }));
    }
};

}  // namespace quellon::modules::testing
