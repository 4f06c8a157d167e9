#pragma once
// The purchase-line rules on the fixture company "Purchase": a purchase order
// header of vendor V1, lines built from field lists, and direct calls of the
// rules on the module's state the way the Validate command leaves it before
// it dispatches.
#include "modules/validation/sales/tests/sales_fixture.h"

namespace quellon::modules::testing {

// Built on the sales fixture for its record and result helpers; the header,
// lines and state here are a purchase document's.
class PurchaseFixture : public SalesFixture {
protected:
    PurchaseFixture() { company = "Purchase"; }

    using Fields = SalesFixture::Fields;
    // Order PO1 of vendor V1 in local currency, dated 2026-01-01, VAT business group DOM.
    static Variant header(const Fields& changes = {}) {
        Fields h = {{1, 1},     {2, "V1"},  {3, "PO1"}, {4, "V1"},  {19, Date{46023}}, {20, Date{46023}},
                    {21, ""},   {28, ""},   {29, ""},   {30, ""},   {32, ""},          {33, 0.0},
                    {41, ""},   {56, ""},   {74, ""},   {76, ""},   {77, ""},          {97, ""},
                    {101, ""},  {102, ""},  {114, ""},  {115, false}, {116, "DOM"},    {117, 2},
                    {119, 0.0}};
        for (const auto& [k, v] : changes) h[k] = v;
        return record(h);
    }
    // The fields every line of the tests carries; a field not given is Empty
    // except the document keys, the VAT business group and the factor (1).
    static Variant line(const Fields& changes = {}) {
        static const int32_t all[] = {
            1,    2,    3,    4,    5,    6,    7,    8,    10,   11,   12,   13,   14,   15,   16,   17,   18,
            22,   23,   25,   26,   27,   28,   29,   30,   31,   32,   34,   35,   36,   37,   40,   41,   45,
            54,   57,   58,   59,   60,   61,   63,   69,   70,   72,   73,   74,   75,   77,   78,   79,   81,
            82,   83,   85,   86,   87,   88,   89,   90,   91,   92,   93,   95,   96,   99,   100,  101,  5404,
            5407, 5415, 5416, 5417, 5418, 5458, 5460, 5461, 5495, 5600, 5601, 5602, 5603, 5605, 5606, 5609, 5610,
            5611, 5612, 5613};
        Fields l;
        for (int32_t f : all) l[f] = Variant();
        l[1] = 1;
        l[2] = "V1";
        l[3] = "PO1";
        l[4] = 10000;
        l[89] = "DOM";
        l[5404] = 1.0;
        for (const auto& [k, v] : changes) l[k] = v;
        return record(l);
    }
    // The module's state as the command sets it for a line rule of row 1.
    void prepare(const Variant& head, const Variant& lines) {
        module->xRec = head;
        module->rec = head;
        module->xLines = lines;
        module->lines = lines;
        module->SetStopLabel("");
        ASSERT_TRUE(module->GetPurchHeader()) << module->stopLabel;
    }
    // "f=v;..." of the module's line after a direct call.
    std::string fields(std::initializer_list<int32_t> list) {
        std::string out;
        for (int32_t f : list) out += (out.empty() ? "" : ";") + std::to_string(f) + "=" + text(f);
        return out;
    }
    static Fields with(Fields a, const Fields& b) {
        for (const auto& [k, v] : b) a[k] = v;
        return a;
    }
};

}  // namespace quellon::modules::testing
